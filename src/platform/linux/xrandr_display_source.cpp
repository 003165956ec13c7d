/*
 * Reads the server's monitors into DisplayInfo values on demand and, on a thread of its own,
 * watches for changes to them. The two sides share no Xlib connection: the watcher only learns
 * that something changed and posts a call to the main queue, where the handler can ask
 * activeDisplays() for a new reading. One reading asks for the monitors, then for each one's first
 * output, its EDID and its CRTC, and picks the main display last. Shutdown goes through an eventfd
 * that wakes the watcher's poll, so the thread ends before the connection it uses.
 */
#include "platform/linux/xrandr_display_source.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "base/utf8.h"
#include "platform/linux/x11_connection.h"

namespace tovrane {

namespace {

// Releases a pointer that Xlib or Xrandr allocated: Free is the library's matching release
// function, and the null check covers calls that returned nothing.
template <typename T, void (*Free)(T*)>
struct XDeleter {
  void operator()(T* p) const {
    if (p) Free(p);
  }
};
// XFree takes void* and returns int, so it does not fit Free's signature; these overloads adapt it
// for each element type.
void freeX(char* p) { XFree(p); }
void freeX(unsigned char* p) { XFree(p); }
using XText = std::unique_ptr<char, XDeleter<char, freeX>>;
using XBytes = std::unique_ptr<unsigned char, XDeleter<unsigned char, freeX>>;
using Monitors = std::unique_ptr<XRRMonitorInfo, XDeleter<XRRMonitorInfo, XRRFreeMonitors>>;
using Resources =
    std::unique_ptr<XRRScreenResources, XDeleter<XRRScreenResources, XRRFreeScreenResources>>;
using OutputInfo = std::unique_ptr<XRROutputInfo, XDeleter<XRROutputInfo, XRRFreeOutputInfo>>;
using CrtcInfo = std::unique_ptr<XRRCrtcInfo, XDeleter<XRRCrtcInfo, XRRFreeCrtcInfo>>;

// X names travel as protocol STRINGs (Latin-1), though tools often store UTF-8 in them.
std::string textFromX(const char* text, std::size_t length) {
  const std::string_view raw(text, length);
  if (utf8::isValid(raw)) return std::string(raw);
  std::string converted;
  // Each Latin-1 byte equals its code point, so a lone 0xE9 is appended as U+00E9, two bytes in
  // UTF-8.
  for (const unsigned char c : raw) utf8::append(converted, c);
  return converted;
}

std::string atomName(Display* display, Atom atom) {
  if (atom == None) return {};
  const XText name(XGetAtomName(display, atom));
  return name ? textFromX(name.get(), std::char_traits<char>::length(name.get())) : std::string();
}

// Pixel clock divided by the pixels of a full scan, blanking included: 148,500,000 / (2200 * 1125)
// gives 60 Hz. An interlaced field has half the lines, so 74,250,000 / (2200 * 562.5) is 60 as
// well; double scan sends each line twice.
double refreshRate(const XRRModeInfo& mode) {
  double lines = mode.vTotal;
  if (mode.modeFlags & RR_DoubleScan) lines *= 2;
  if (mode.modeFlags & RR_Interlace) lines /= 2;
  if (mode.hTotal == 0 || lines == 0) return 0;
  return static_cast<double>(mode.dotClock) / (static_cast<double>(mode.hTotal) * lines);
}

void openOrThrow(X11Display& connection, const char* displayName) {
  if (connection.open() == nullptr) {
    const char* shown = displayName ? displayName : std::getenv("DISPLAY");
    throw std::runtime_error(std::string("Cannot open the X display \"") + (shown ? shown : "") +
                             "\"");
  }
}

}  // namespace

std::string edidProductName(std::span<const std::uint8_t> edid) {
  static constexpr std::array<std::uint8_t, 8> kHeader = {0x00, 0xFF, 0xFF, 0xFF,
                                                          0xFF, 0xFF, 0xFF, 0x00};
  // The size check also covers the reads below: the last descriptor ends at 108 + 18 = 126.
  if (edid.size() < 128 || !std::equal(kHeader.begin(), kHeader.end(), edid.begin())) return {};
  // Four 18-byte descriptors; a display descriptor starts with three zero bytes and its tag.
  for (std::size_t offset = 54; offset <= 108; offset += 18) {
    const auto descriptor = edid.subspan(offset, 18);
    if (descriptor[0] != 0 || descriptor[1] != 0 || descriptor[2] != 0 || descriptor[3] != 0xFC) {
      continue;
    }
    std::string name;
    // Up to 13 bytes of text follow the five-byte descriptor head; a shorter name ends at a line
    // feed, so 'A', 'B', 0x0A, 0x20 gives "AB".
    for (const std::uint8_t c : descriptor.subspan(5, 13)) {
      if (c == 0x0A || c == 0x00) break;
      if (c >= 0x20 && c < 0x7F) name += static_cast<char>(c);
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
  }
  return {};
}

void markMainDisplay(std::vector<DisplayInfo>& displays, std::optional<std::size_t> primary) {
  if (displays.empty()) return;
  for (DisplayInfo& display : displays) display.isMain = false;
  if (primary && *primary < displays.size()) {
    displays[*primary].isMain = true;
    return;
  }
  const auto atOrigin = std::find_if(displays.begin(), displays.end(), [](const DisplayInfo& d) {
    return d.bounds.x == 0 && d.bounds.y == 0;
  });
  if (atOrigin != displays.end()) {
    atOrigin->isMain = true;
    return;
  }
  const auto leftmost = std::min_element(
      displays.begin(), displays.end(), [](const DisplayInfo& a, const DisplayInfo& b) {
        // The id breaks ties, so monitors stacked at the same x give the same answer whatever
        // their order in the list.
        return std::tuple(a.bounds.x, a.id) < std::tuple(b.bounds.x, b.id);
      });
  leftmost->isMain = true;
}

struct XrandrDisplaySource::Impl {
  // The change handler lives on the main thread; posted calls hold the slot, not the source,
  // so a call that arrives after the source is gone finds an empty slot.
  using HandlerSlot = std::function<void()>;

  TaskQueue& mainQueue;
  X11Display display;       // main thread only
  X11Display watchDisplay;  // watcher thread only, once it runs
  int eventBase = 0;
  Atom edidAtom = None;
  int stopFd = -1;
  std::shared_ptr<HandlerSlot> handler = std::make_shared<HandlerSlot>();
  std::thread watcher;

  Impl(TaskQueue& queue, const char* displayName)
      : mainQueue(queue), display(displayName), watchDisplay(displayName) {
    openOrThrow(display, displayName);
    openOrThrow(watchDisplay, displayName);
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XRRQueryExtension(display.get(), &eventBase, &errorBase) ||
        !XRRQueryVersion(display.get(), &major, &minor) || major < 1 || (major == 1 && minor < 5)) {
      throw std::runtime_error("The X server does not offer RandR 1.5 (display monitors)");
    }
    // True means look up only: None comes back when the server has no such atom yet, and
    // edidName() then gives up at once.
    edidAtom = XInternAtom(display.get(), RR_PROPERTY_RANDR_EDID, True);

    int watchEventBase = 0;
    XRRQueryExtension(watchDisplay.get(), &watchEventBase, &errorBase);
    const Window root = DefaultRootWindow(watchDisplay.get());
    XRRSelectInput(watchDisplay.get(), root,
                   RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    // Monitors that clients define (xrandr --setmonitor, desktop settings) are announced only
    // by a ConfigureNotify on the root window.
    XSelectInput(watchDisplay.get(), root, StructureNotifyMask);
    XFlush(watchDisplay.get());

    stopFd = eventfd(0, EFD_CLOEXEC);
    if (stopFd < 0) throw std::runtime_error("Cannot create the display watcher's stop signal");
    // Started last, once the connection, its event selections and stopFd are ready for the thread.
    watcher = std::thread([this, watchEventBase] { watch(watchEventBase); });
  }

  // The slot is emptied before the thread stops, so calls already queued do nothing. The join
  // comes before the close and before the members go, since the watcher uses stopFd and
  // watchDisplay until it returns.
  ~Impl() {
    *handler = nullptr;
    if (watcher.joinable()) {
      const std::uint64_t one = 1;
      [[maybe_unused]] const auto written = ::write(stopFd, &one, sizeof one);
      watcher.join();
    }
    if (stopFd >= 0) ::close(stopFd);
  }

  // Watcher thread: drains RandR events and posts one change call per burst.
  void watch(int watchEventBase) {
    Display* connection = watchDisplay.get();
    const int xfd = ConnectionNumber(connection);
    for (;;) {
      bool changed = false;
      // Drained before polling: Xlib may already hold events in its own queue, and poll() on the
      // socket would not wake for those.
      while (XPending(connection) > 0) {
        XEvent event;
        XNextEvent(connection, &event);
        XRRUpdateConfiguration(&event);
        if (event.type == watchEventBase + RRScreenChangeNotify ||
            event.type == watchEventBase + RRNotify || event.type == ConfigureNotify) {
          changed = true;
        }
      }
      if (changed) {
        // The posted call copies the handler before running it, so the handler may replace itself
        // through setChangeHandler() meanwhile.
        mainQueue.post([slot = handler] {
          if (auto call = *slot) call();
        });
      }
      pollfd fds[2] = {{xfd, POLLIN, 0}, {stopFd, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      // A lost server connection is the main connection's to report; reading it here would
      // end the process through Xlib's I/O error handler.
      if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return;
    }
  }

  std::string edidName(RROutput output) {
    if (edidAtom == None) return {};
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long remaining = 0;
    unsigned char* raw = nullptr;
    // 256 bytes: the base block plus one extension; the name lives in the base block.
    const int status =
        XRRGetOutputProperty(display.get(), output, edidAtom, 0, 64, False, False, AnyPropertyType,
                             &type, &format, &items, &remaining, &raw);
    // Owned before the checks, so the buffer is freed on the early return as well.
    const XBytes data(raw);
    // Only with format 8 does items count bytes, as the span needs.
    if (status != Success || format != 8 || !data) return {};
    return edidProductName({data.get(), items});
  }

  // Names fall back in steps: EDID product name, output name, then the monitor's own atom name,
  // which also serves monitors without outputs. The refresh rate keeps its default when the output
  // drives no CRTC or the CRTC's mode is not listed.
  DisplayInfo describe(const XRRMonitorInfo& monitor, XRRScreenResources* resources) {
    DisplayInfo info;
    info.id = static_cast<std::uint32_t>(monitor.name);
    info.bounds = {static_cast<double>(monitor.x), static_cast<double>(monitor.y),
                   static_cast<double>(monitor.width), static_cast<double>(monitor.height)};
    if (monitor.noutput > 0 && resources) {
      const RROutput output = monitor.outputs[0];
      info.name = edidName(output);
      if (const OutputInfo outputInfo(XRRGetOutputInfo(display.get(), resources, output));
          outputInfo) {
        if (info.name.empty()) {
          info.name = textFromX(outputInfo->name, static_cast<std::size_t>(outputInfo->nameLen));
        }
        if (outputInfo->crtc != None) {
          if (const CrtcInfo crtc(XRRGetCrtcInfo(display.get(), resources, outputInfo->crtc));
              crtc) {
            for (int i = 0; i < resources->nmode; ++i) {
              if (resources->modes[i].id == crtc->mode) {
                info.refreshRate = refreshRate(resources->modes[i]);
                break;
              }
            }
          }
        }
      }
    }
    if (info.name.empty()) info.name = atomName(display.get(), monitor.name);
    return info;
  }

  std::vector<DisplayInfo> read() {
    Display* connection = display.get();
    const Window root = DefaultRootWindow(connection);
    // Holding the server keeps an output from vanishing between the requests of one reading,
    // which would end in a fatal X error.
    std::vector<DisplayInfo> displays;
    std::optional<std::size_t> primary;
    {
      const X11ServerGrab grab(connection);
      int count = 0;
      const Monitors monitors(XRRGetMonitors(connection, root, True, &count));
      // The Current variant returns what the server already knows without probing the outputs
      // again, which keeps the grab short.
      const Resources resources(XRRGetScreenResourcesCurrent(connection, root));
      for (int i = 0; monitors && i < count; ++i) {
        // Taken before the push, so the size is the index this monitor is about to get; the first
        // primary wins.
        if (monitors.get()[i].primary && !primary) primary = displays.size();
        displays.push_back(describe(monitors.get()[i], resources.get()));
      }
    }
    markMainDisplay(displays, primary);
    return displays;
  }
};

XrandrDisplaySource::XrandrDisplaySource(TaskQueue& mainQueue, const char* displayName)
    : impl_(std::make_unique<Impl>(mainQueue, displayName)) {}

XrandrDisplaySource::~XrandrDisplaySource() = default;

std::vector<DisplayInfo> XrandrDisplaySource::activeDisplays() { return impl_->read(); }

// The slot has no lock, so it has to be set on the main thread, where the posted calls read it. An
// empty function turns notifications off.
void XrandrDisplaySource::setChangeHandler(std::function<void()> handler) {
  *impl_->handler = std::move(handler);
}

}  // namespace tovrane
