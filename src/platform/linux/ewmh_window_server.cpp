#include "platform/linux/ewmh_window_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/linux/ewmh_window_facts.h"
#include "platform/linux/rgba_image.h"
#include "platform/linux/x11_connection.h"

namespace tovrane {

namespace {

// A request on behalf of a pager or other direct user action, which window managers honour
// without a current user timestamp.
constexpr long kRequestFromPager = 2;
constexpr long kStateRemove = 0;
constexpr long kNorthWestGravity = 1;
constexpr auto kActivationWait = std::chrono::milliseconds(250);
constexpr auto kActivationPoll = std::chrono::milliseconds(5);
// Properties longer than this many 32-bit items are not read (a window's icons are the
// largest; 1 MB is plenty).
constexpr long kMaxItems = 262'144;

}  // namespace

std::optional<std::uint64_t> startTimeInProcStat(const std::string& stat) {
  // The command name (field 2) may hold spaces and parentheses: count from its last ')'.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  // Fields 3 to 21 come first.
  for (int i = 3; i <= 21; ++i) {
    if (!(fields >> field)) return std::nullopt;
  }
  std::uint64_t start = 0;
  if (!(fields >> start)) return std::nullopt;
  return start;
}

std::optional<ArgbIcon> pickIcon(const std::vector<unsigned long>& value, int side) {
  std::optional<std::pair<std::size_t, std::pair<unsigned long, unsigned long>>> best;
  const auto better = [&](unsigned long w, unsigned long h) {
    if (!best) return true;
    const auto [bw, bh] = best->second;
    const bool fits =
        w >= static_cast<unsigned long>(side) && h >= static_cast<unsigned long>(side);
    const bool bestFits =
        bw >= static_cast<unsigned long>(side) && bh >= static_cast<unsigned long>(side);
    if (fits != bestFits) return fits;
    return fits ? w * h < bw * bh : w * h > bw * bh;
  };
  for (std::size_t at = 0; at + 2 <= value.size();) {
    const unsigned long w = value[at], h = value[at + 1];
    if (w == 0 || h == 0 || w > 4096 || h > 4096 || value.size() - at - 2 < w * h) break;
    if (better(w, h)) best = {{at, {w, h}}};
    at += 2 + w * h;
  }
  if (!best) return std::nullopt;
  const auto [w, h] = best->second;
  ArgbIcon icon{static_cast<int>(w), static_cast<int>(h), {}};
  icon.pixels.reserve(w * h);
  for (std::size_t i = 0; i < w * h; ++i) {
    icon.pixels.push_back(static_cast<std::uint32_t>(value[best->first + 2 + i]));
  }
  return icon;
}

struct EwmhWindowServer::Impl {
  explicit Impl(const char* displayName) : connection(displayName) { connection.open(); }

  Display* display() const { return connection.get(); }
  Window root() const { return DefaultRootWindow(display()); }
  Atom atom(const char* name) const { return XInternAtom(display(), name, False); }

  // A property of 32-bit items of the type (AnyPropertyType for any); none when absent.
  std::optional<std::vector<unsigned long>> items(Window window, const char* name,
                                                  Atom type) const {
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display(), window, atom(name), 0, kMaxItems, False, type,
                                          &actualType, &format, &count, &remaining, &data);
    std::optional<std::vector<unsigned long>> value;
    if (status == Success && data != nullptr && actualType != None && format == 32) {
      // Xlib hands 32-bit items over as longs.
      const auto* longs = reinterpret_cast<unsigned long*>(data);
      value.emplace(longs, longs + count);
    }
    if (data != nullptr) XFree(data);
    return value;
  }

  std::optional<unsigned long> item(Window window, const char* name, Atom type) const {
    const auto value = items(window, name, type);
    if (!value || value->empty()) return std::nullopt;
    return value->front();
  }

  // A UTF-8 or Latin-1 text property; none when absent.
  std::optional<std::string> text(Window window, const char* name, Atom type) const {
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display(), window, atom(name), 0, 4096, False, type,
                                          &actualType, &format, &count, &remaining, &data);
    std::optional<std::string> value;
    if (status == Success && data != nullptr && actualType == type && format == 8) {
      value.emplace(reinterpret_cast<char*>(data), count);
    }
    if (data != nullptr) XFree(data);
    return value;
  }

  std::optional<std::string> windowClass(Window window) const {
    XClassHint hint{};
    if (XGetClassHint(display(), window, &hint) == 0) return std::nullopt;
    std::optional<std::string> name;
    if (hint.res_class != nullptr) name = hint.res_class;
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
    return name;
  }

  WindowEdges edges(Window window, const char* name) const {
    return edgesOf(items(window, name, XA_CARDINAL));
  }

  // The client area in root coordinates; none when the window is gone.
  std::optional<DisplayBounds> clientArea(Window window) const {
    Window ignored = None;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (XGetGeometry(display(), window, &ignored, &x, &y, &width, &height, &border, &depth) == 0) {
      return std::nullopt;
    }
    if (XTranslateCoordinates(display(), window, root(), 0, 0, &x, &y, &ignored) == 0) {
      return std::nullopt;
    }
    return DisplayBounds{static_cast<double>(x), static_cast<double>(y), static_cast<double>(width),
                         static_cast<double>(height)};
  }

  // The outer frame: the client area plus the window manager's decoration, or, for a window
  // that draws its own decoration with a shadow around it, the client area less the shadow.
  std::optional<DisplayBounds> frame(Window window, WindowEdges* decoration = nullptr,
                                     WindowEdges* shadow = nullptr) const {
    auto area = clientArea(window);
    if (!area) return std::nullopt;
    const WindowEdges outer = edges(window, "_NET_FRAME_EXTENTS");
    const WindowEdges inner = edges(window, "_GTK_FRAME_EXTENTS");
    if (decoration) *decoration = outer;
    if (shadow) *shadow = inner;
    return outerFrame(*area, outer, inner);
  }

  WindowKind kind(Window window) const {
    return windowKindOf(display(), items(window, "_NET_WM_WINDOW_TYPE", XA_ATOM));
  }

  std::vector<Window> stacking() const {
    std::vector<Window> windows;
    if (const auto list = items(root(), "_NET_CLIENT_LIST_STACKING", XA_WINDOW)) {
      // Bottom to top in the property: the frontmost comes first here.
      windows.assign(list->rbegin(), list->rend());
    }
    return windows;
  }

  std::optional<Window> active() const {
    const auto window = item(root(), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (!window || *window == None) return std::nullopt;
    return static_cast<Window>(*window);
  }

  void clientMessage(Window window, const char* type, std::initializer_list<long> data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom(type);
    event.xclient.format = 32;
    int i = 0;
    for (const long value : data) event.xclient.data.l[i++] = value;
    XSendEvent(display(), root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  }

  X11Display connection;
};

EwmhWindowServer::EwmhWindowServer(const char* displayName)
    : impl_(std::make_unique<Impl>(displayName)) {}

EwmhWindowServer::~EwmhWindowServer() = default;

std::vector<WindowFacts> EwmhWindowServer::windows() {
  Display* display = impl_->connection.open();
  if (display == nullptr) return {};
  // Windows may go while they are read: their errors are expected.
  X11ErrorTrap trap(display);
  const auto desktop = impl_->item(impl_->root(), "_NET_CURRENT_DESKTOP", XA_CARDINAL);
  return readWindowFacts(display, impl_->stacking(), desktop);
}

std::optional<std::uint32_t> EwmhWindowServer::activeWindow() {
  if (impl_->connection.open() == nullptr) return std::nullopt;
  const auto window = impl_->active();
  if (!window) return std::nullopt;
  return static_cast<std::uint32_t>(*window);
}

std::optional<std::int32_t> EwmhWindowServer::windowProcess(std::uint32_t window) {
  Display* display = impl_->connection.open();
  if (display == nullptr) return std::nullopt;
  X11ErrorTrap trap(display);
  const auto pid = impl_->item(window, "_NET_WM_PID", XA_CARDINAL);
  if (!pid || trap.failed()) return std::nullopt;
  return static_cast<std::int32_t>(*pid);
}

std::vector<DesktopPanel> EwmhWindowServer::panels() {
  Display* display = impl_->connection.open();
  if (display == nullptr) return {};
  X11ErrorTrap trap(display);
  std::vector<DesktopPanel> panels;
  for (const Window window : impl_->stacking()) {
    if (impl_->kind(window) != WindowKind::dock) continue;
    const auto frame = impl_->frame(window);
    if (!frame) continue;
    WindowEdges strut = impl_->edges(window, "_NET_WM_STRUT_PARTIAL");
    if (strut == WindowEdges{}) strut = impl_->edges(window, "_NET_WM_STRUT");
    panels.push_back({*frame, strut});
  }
  return panels;
}

std::optional<std::vector<std::uint8_t>> EwmhWindowServer::iconPNG(std::uint32_t window, int side) {
  Display* display = impl_->connection.open();
  if (display == nullptr) return std::nullopt;
  std::optional<std::vector<unsigned long>> value;
  {
    X11ErrorTrap trap(display);
    value = impl_->items(window, "_NET_WM_ICON", XA_CARDINAL);
  }
  if (!value) return std::nullopt;
  const auto icon = pickIcon(*value, side);
  if (!icon) return std::nullopt;
  RgbaImage image{icon->width, icon->height, {}};
  image.pixels.reserve(icon->pixels.size() * 4);
  for (const std::uint32_t argb : icon->pixels) {
    image.pixels.push_back(static_cast<std::uint8_t>(argb >> 16));
    image.pixels.push_back(static_cast<std::uint8_t>(argb >> 8));
    image.pixels.push_back(static_cast<std::uint8_t>(argb));
    image.pixels.push_back(static_cast<std::uint8_t>(argb >> 24));
  }
  const auto scaled = scaleRgba(image, side, side);
  if (!scaled) return std::nullopt;
  return encodePng(*scaled);
}

std::optional<std::uint64_t> EwmhWindowServer::processStartTime(std::int32_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(file, stat)) return std::nullopt;
  return startTimeInProcStat(stat);
}

bool EwmhWindowServer::activate(std::uint32_t window) {
  Display* display = impl_->connection.open();
  if (display == nullptr) return false;
  {
    X11ErrorTrap trap(display);
    impl_->clientMessage(window, "_NET_ACTIVE_WINDOW", {kRequestFromPager, CurrentTime, 0});
  }
  const auto deadline = std::chrono::steady_clock::now() + kActivationWait;
  while (true) {
    if (impl_->active() == static_cast<Window>(window)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kActivationPoll);
  }
}

ActiveWindow EwmhWindowServer::activeWindowGeometry() {
  Display* display = impl_->connection.open();
  if (display == nullptr) return {};
  const auto window = impl_->active();
  if (!window) return {};
  X11ErrorTrap trap(display);
  ActiveWindow active{ActiveWindowState::unreadable, {}};
  WindowEdges decoration;
  const auto frame = impl_->frame(*window, &decoration);
  if (!frame) return active;
  active.state = ActiveWindowState::readable;
  active.geometry.id = static_cast<std::uint32_t>(*window);
  active.geometry.frame = *frame;
  active.geometry.extents = decoration;
  XSizeHints hints{};
  long supplied = 0;
  if (XGetWMNormalHints(display, *window, &hints, &supplied) != 0 &&
      (hints.flags & PMinSize) != 0 && (hints.flags & PMaxSize) != 0 &&
      hints.min_width == hints.max_width && hints.min_height == hints.max_height) {
    active.geometry.resizable = false;
  }
  if (const auto actions = impl_->items(*window, "_NET_WM_ALLOWED_ACTIONS", XA_ATOM)) {
    const auto allows = [&](const char* name) {
      return std::find(actions->begin(), actions->end(), impl_->atom(name)) != actions->end();
    };
    if (!allows("_NET_WM_ACTION_RESIZE")) active.geometry.resizable = false;
    if (!allows("_NET_WM_ACTION_MOVE")) active.geometry.movable = false;
  }
  return active;
}

bool EwmhWindowServer::place(std::uint32_t window, const DisplayBounds& target, bool resize) {
  Display* display = impl_->connection.open();
  if (display == nullptr) return false;
  X11ErrorTrap trap(display);
  WindowEdges decoration, shadow;
  if (!impl_->frame(window, &decoration, &shadow)) return false;
  impl_->clientMessage(
      window, "_NET_WM_STATE",
      {kStateRemove, static_cast<long>(impl_->atom("_NET_WM_STATE_MAXIMIZED_VERT")),
       static_cast<long>(impl_->atom("_NET_WM_STATE_MAXIMIZED_HORZ")), kRequestFromPager});
  impl_->clientMessage(window, "_NET_WM_STATE",
                       {kStateRemove, static_cast<long>(impl_->atom("_NET_WM_STATE_FULLSCREEN")), 0,
                        kRequestFromPager});
  // x and y place the outer frame (NorthWest gravity); width and height are the client's. A
  // shadow drawn by the window itself lies outside the frame the user sees.
  long flags = kNorthWestGravity | (1L << 8) | (1L << 9) | (kRequestFromPager << 12);
  if (resize) flags |= (1L << 10) | (1L << 11);
  const auto width =
      std::lround(target.width - decoration.left - decoration.right + shadow.left + shadow.right);
  const auto height =
      std::lround(target.height - decoration.top - decoration.bottom + shadow.top + shadow.bottom);
  if (resize && (width <= 0 || height <= 0)) return false;
  impl_->clientMessage(window, "_NET_MOVERESIZE_WINDOW",
                       {flags, std::lround(target.x - shadow.left),
                        std::lround(target.y - shadow.top), width, height});
  XFlush(display);
  return !trap.failed();
}

ApplicationNames EwmhWindowServer::activeApplicationNames() {
  Display* display = impl_->connection.open();
  if (display == nullptr) return {};
  const auto window = impl_->active();
  if (!window) return {};
  X11ErrorTrap trap(display);
  ApplicationNames names;
  names.applicationID = impl_->text(*window, "_GTK_APPLICATION_ID", impl_->atom("UTF8_STRING"));
  names.windowClass = impl_->windowClass(*window);
  return names;
}

}  // namespace tovrane
