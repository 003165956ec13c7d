#include "platform/linux/ewmh_window_manager_actions.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <optional>

#include "platform/linux/x11_connection.h"

namespace tovrane {

namespace {

// The sender of a request, as EWMH asks: a pager or other direct user action, which window
// managers honour even without a current user timestamp.
constexpr long kSourcePager = 2;

}  // namespace

struct EwmhWindowManagerActions::Impl {
  explicit Impl(const char* displayName) : connection(displayName) { connection.open(); }

  Display* display() const { return connection.get(); }

  Atom atom(const char* name) const { return XInternAtom(display(), name, False); }

  // A root-window property of one 32-bit item (CARDINAL or WINDOW); nothing when absent.
  std::optional<unsigned long> rootCardinal(const char* name, Atom type) const {
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const int status =
        XGetWindowProperty(display(), DefaultRootWindow(display()), atom(name), 0, 1, False, type,
                           &actualType, &format, &count, &remaining, &data);
    std::optional<unsigned long> value;
    if (status == Success && data != nullptr && actualType == type && format == 32 && count == 1) {
      value = *reinterpret_cast<unsigned long*>(data);
    }
    if (data != nullptr) XFree(data);
    return value;
  }

  std::optional<Window> activeWindow() const {
    const auto window = rootCardinal("_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (!window || *window == None) return std::nullopt;
    return static_cast<Window>(*window);
  }

  // A client message to the root window, where EWMH window managers listen for requests.
  void request(Window window, const char* type, long data0, long data1 = 0) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom(type);
    event.xclient.format = 32;
    event.xclient.data.l[0] = data0;
    event.xclient.data.l[1] = data1;
    XSendEvent(display(), DefaultRootWindow(display()), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display());
  }

  X11Display connection;
};

EwmhWindowManagerActions::EwmhWindowManagerActions(const char* displayName)
    : impl_(std::make_unique<Impl>(displayName)) {}

EwmhWindowManagerActions::~EwmhWindowManagerActions() = default;

void EwmhWindowManagerActions::toggleShowingDesktop() {
  Display* display = impl_->connection.open();
  if (display == nullptr) return;
  const bool showing = impl_->rootCardinal("_NET_SHOWING_DESKTOP", XA_CARDINAL).value_or(0) != 0;
  impl_->request(DefaultRootWindow(display), "_NET_SHOWING_DESKTOP", showing ? 0 : 1);
}

void EwmhWindowManagerActions::switchDesktop(int step) {
  Display* display = impl_->connection.open();
  if (display == nullptr) return;
  const auto current = impl_->rootCardinal("_NET_CURRENT_DESKTOP", XA_CARDINAL);
  const auto count = impl_->rootCardinal("_NET_NUMBER_OF_DESKTOPS", XA_CARDINAL);
  if (!current || !count) return;
  const long target = static_cast<long>(*current) + step;
  if (target < 0 || target >= static_cast<long>(*count)) return;
  impl_->request(DefaultRootWindow(display), "_NET_CURRENT_DESKTOP", target, CurrentTime);
}

void EwmhWindowManagerActions::closeActiveWindow() {
  if (impl_->connection.open() == nullptr) return;
  if (const auto window = impl_->activeWindow()) {
    impl_->request(*window, "_NET_CLOSE_WINDOW", CurrentTime, kSourcePager);
  }
}

void EwmhWindowManagerActions::minimizeActiveWindow() {
  Display* display = impl_->connection.open();
  if (display == nullptr) return;
  if (const auto window = impl_->activeWindow()) {
    XIconifyWindow(display, *window, DefaultScreen(display));
    XFlush(display);
  }
}

}  // namespace tovrane
