/*
 * Opens a screen-sized X window, waits until it is mapped, and turns the button, key and motion
 * events that reach it into plain SeenEvent records. Reading goes through collect, which drains
 * the connection until a caller's predicate holds or time runs out; the kind, drag and key-press
 * readers supply a predicate and filter the result. Events are consumed as they are read, so one
 * call's events are gone for the next. A lock file per display name is held from before the window
 * exists until after it is destroyed. The pointer query at the end asks xdotool and needs no
 * recorder.
 */
#include "x_event_recorder.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <thread>

#include "support/run_program.h"

namespace tovrane::test {

using namespace std::chrono_literals;

namespace {

// An exclusive lock per display name, held until closed.
int lockDisplay(const char* name) {
  std::string file = "tovrane-x11-desktop-";
  // Characters that could upset a file name become underscores: ":99" gives
  // "tovrane-x11-desktop-_99.lock". The cast matters because isalnum is undefined for negative
  // char values.
  for (const char* c = name; *c; ++c)
    file += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  const std::string path = (std::filesystem::temp_directory_path() / (file + ".lock")).string();
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // flock blocks until the current holder closes its descriptor, which the kernel also does when a
  // process dies, so a crashed test leaves no stale lock.
  if (fd < 0 || flock(fd, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + path);
  return fd;
}

}  // namespace

struct XEventRecorder::Impl {
  int lock = -1;
  Display* display = nullptr;
  Window window = 0;

  // Asks the server on every call instead of using Xlib's cached table, so a keycode that was
  // remapped a moment ago gives its new keysym. Only the first two levels are read. A key listing
  // just "a" gives "A" when shifted, while a keysym without case, such as an emoji's, comes back
  // unchanged.
  KeySym keysymAt(unsigned keycode, bool shifted) {
    int perKeycode = 0;
    KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(keycode), 1, &perKeycode);
    if (syms == nullptr) return NoSymbol;
    KeySym plain = perKeycode > 0 ? syms[0] : NoSymbol;
    KeySym shift = perKeycode > 1 ? syms[1] : NoSymbol;
    XFree(syms);
    if (!shifted) return plain;
    if (shift != NoSymbol) return shift;
    KeySym lower = 0, upper = 0;
    XConvertCase(plain, &lower, &upper);  // a lone letter keysym has an implied upper case
    return upper;
  }

  // Until the window manager names the window as the active one.
  bool waitUntilActive(std::chrono::milliseconds timeout) {
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      Atom type = None;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* value = nullptr;
      bool named = false;
      if (XGetWindowProperty(display, DefaultRootWindow(display), active, 0, 1, False, XA_WINDOW,
                             &type, &format, &count, &after, &value) == Success &&
          value != nullptr) {
        // Xlib hands over format 32 data as an array of unsigned long, even where that is 64 bits
        // wide, hence the cast.
        named = count == 1 && format == 32 && *reinterpret_cast<unsigned long*>(value) == window;
        XFree(value);
      }
      if (named) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // XPending comes first because events already moved from the socket into Xlib's queue no longer
  // make the socket readable, and poll would sit out the whole timeout. It also flushes requests
  // still waiting to be sent.
  bool waitReadable(std::chrono::milliseconds timeout) {
    if (XPending(display) > 0) return true;
    pollfd readable{ConnectionNumber(display), POLLIN, 0};
    return poll(&readable, 1, static_cast<int>(timeout.count())) == 1;
  }
};

XEventRecorder::XEventRecorder(Placement placement) : impl_(new Impl) {
  const char* name = std::getenv("DISPLAY");
  Display* display = name ? XOpenDisplay(name) : nullptr;
  if (display == nullptr) {
    delete impl_;
    throw std::runtime_error("cannot open DISPLAY for the event recorder");
  }
  // Taken before the window is created, so two recorders never cover the same display at once. The
  // name cannot be null here, since the display was opened with it.
  impl_->lock = lockDisplay(name);
  impl_->display = display;
  const int screen = DefaultScreen(display);
  XSetWindowAttributes attributes{};
  // Above all, the window manager leaves it alone: no frame, on top.
  attributes.override_redirect = placement == Placement::aboveAll ? True : False;
  attributes.event_mask = ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask |
                          PointerMotionMask | StructureNotifyMask;
  impl_->window =
      XCreateWindow(display, RootWindow(display, screen), 0, 0, DisplayWidth(display, screen),
                    DisplayHeight(display, screen), 0, CopyFromParent, InputOutput, CopyFromParent,
                    CWOverrideRedirect | CWEventMask, &attributes);
  XMapRaised(display, impl_->window);
  XEvent event;
  // Other structure events, such as a reparent by the window manager, may come first and are
  // dropped. Setting the focus before the window is viewable would be a BadMatch error.
  do {
    XWindowEvent(display, impl_->window, StructureNotifyMask, &event);
  } while (event.type != MapNotify);
  // A managed window is given the focus by the window manager, once it has framed and mapped it;
  // on a loaded machine that took over 5 s once, so the wait is only a hang check.
  if (placement == Placement::aboveAll) {
    XSetInputFocus(display, impl_->window, RevertToPointerRoot, CurrentTime);
  }
  // Makes the server process the focus request before the constructor returns, so keys injected
  // right afterwards find the window focused. False keeps events that are already queued.
  XSync(display, False);
  if (placement == Placement::activeWindow && !impl_->waitUntilActive(20s)) {
    // The destructor does not run when a constructor throws, so its steps are repeated here in the
    // same order.
    XDestroyWindow(display, impl_->window);
    XCloseDisplay(display);
    close(impl_->lock);
    delete impl_;
    throw std::runtime_error("the window manager did not make the recorder the active window");
  }
}

XEventRecorder::~XEventRecorder() {
  XDestroyWindow(impl_->display, impl_->window);
  XCloseDisplay(impl_->display);  // waits until the server has destroyed the window
  // Released last, so the next recorder starts only once this window is gone.
  close(impl_->lock);
  delete impl_;
}

std::vector<SeenEvent> XEventRecorder::collect(
    const std::function<bool(const std::vector<SeenEvent>&)>& enough) {
  std::vector<SeenEvent> seen;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  XSync(impl_->display, False);
  // The predicate runs before the first read and then after each drained batch, not after each
  // event. The result can therefore hold more than was asked for, and a predicate that accepts an
  // empty list returns without reading.
  while (!enough(seen) && std::chrono::steady_clock::now() < deadline) {
    if (!impl_->waitReadable(50ms)) continue;
    while (XPending(impl_->display) > 0) {
      XEvent event;
      XNextEvent(impl_->display, &event);
      SeenEvent s;
      switch (event.type) {
        case ButtonPress:
        case ButtonRelease:
          s.kind = event.type == ButtonPress ? SeenEvent::Kind::buttonPress
                                             : SeenEvent::Kind::buttonRelease;
          s.x = event.xbutton.x_root;
          s.y = event.xbutton.y_root;
          s.button = event.xbutton.button;
          s.state = event.xbutton.state;
          break;
        case KeyPress:
        case KeyRelease:
          s.kind = event.type == KeyPress ? SeenEvent::Kind::keyPress : SeenEvent::Kind::keyRelease;
          s.keycode = event.xkey.keycode;
          s.state = event.xkey.state;
          // Only Shift selects the level: Control+T is recorded as a plain "t" with the Control
          // bit in the state.
          s.keysym = impl_->keysymAt(event.xkey.keycode, (event.xkey.state & ShiftMask) != 0);
          break;
        case MotionNotify:
          s.kind = SeenEvent::Kind::motion;
          s.x = event.xmotion.x_root;
          s.y = event.xmotion.y_root;
          s.state = event.xmotion.state;
          break;
        default:
          // Skips the push below and goes on to the next queued event, so window structure and
          // keymap notifications never show up as input.
          continue;
      }
      seen.push_back(s);
    }
  }
  return seen;
}

// The same filter decides when to stop and what to return. Events of other kinds read on the way
// are discarded, and the result may be longer than the count, or shorter after a timeout.
std::vector<SeenEvent> XEventRecorder::collectKind(SeenEvent::Kind kind, std::size_t count) {
  const auto ofKind = [kind](const std::vector<SeenEvent>& events) {
    std::vector<SeenEvent> matching;
    for (const SeenEvent& event : events) {
      if (event.kind == kind) matching.push_back(event);
    }
    return matching;
  };
  return ofKind(collect(
      [&](const std::vector<SeenEvent>& events) { return ofKind(events).size() >= count; }));
}

std::vector<std::string> XEventRecorder::collectDrag(std::pair<int, int> target) {
  const auto at = [](const SeenEvent& e) {
    return std::to_string(e.x) + "," + std::to_string(e.y);
  };
  std::vector<std::string> lines;
  bool reached = false;
  for (const SeenEvent& e : collect([](const std::vector<SeenEvent>& events) {
         return !events.empty() && events.back().kind == SeenEvent::Kind::buttonRelease;
       })) {
    if (e.kind == SeenEvent::Kind::buttonPress || e.kind == SeenEvent::Kind::buttonRelease) {
      lines.push_back((e.kind == SeenEvent::Kind::buttonPress ? "press " : "release ") + at(e));
    } else if (e.kind == SeenEvent::Kind::motion && !reached && (e.state & Button1Mask) &&
               std::make_pair(e.x, e.y) == target) {
      reached = true;
      lines.push_back("held at " + at(e));
    }
  }
  return lines;
}

std::vector<SeenEvent> XEventRecorder::collectKeyPresses(std::size_t count) {
  std::vector<SeenEvent> presses;
  collect([&](const std::vector<SeenEvent>& events) {
    // The predicate gets the whole list each time, so the presses are rebuilt from scratch. It
    // also runs after the last batch, even on a timeout, which leaves the final result here.
    // Backspace followed by Control+C with a count of 2 yields three presses.
    presses.clear();
    for (const SeenEvent& e : events) {
      if (e.kind == SeenEvent::Kind::keyPress) presses.push_back(e);
    }
    return typedKeysyms(presses).size() >= count;
  });
  return presses;
}

std::vector<unsigned> XEventRecorder::keycodesFor(std::uint64_t keysym) {
  int minKeycode = 0, maxKeycode = 0;
  XDisplayKeycodes(impl_->display, &minKeycode, &maxKeycode);
  std::vector<unsigned> keycodes;
  for (int keycode = minKeycode; keycode <= maxKeycode; ++keycode) {
    // Testing both levels in one condition lists a keycode once even if its plain and shifted
    // keysyms are equal. Each lookup is a round trip to the server.
    if (impl_->keysymAt(keycode, false) == keysym || impl_->keysymAt(keycode, true) == keysym) {
      keycodes.push_back(static_cast<unsigned>(keycode));
    }
  }
  return keycodes;
}

bool isModifierPress(const SeenEvent& press) {
  // Only the left-hand keysyms match; a right Shift or an Alt counts as a typed key.
  return press.keysym == XK_Shift_L || press.keysym == XK_Control_L;
}

std::vector<std::uint64_t> typedKeysyms(const std::vector<SeenEvent>& presses) {
  std::vector<std::uint64_t> keysyms;
  for (const SeenEvent& press : presses) {
    if (!isModifierPress(press)) keysyms.push_back(press.keysym);
  }
  return keysyms;
}

std::optional<std::pair<int, int>> xdotoolPointerLocation() {
  // xdotool also reads the window under the pointer, which fails while a client that just left
  // still has its windows torn down; ask again then.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const ProgramResult where = runProgram({"xdotool", "getmouselocation"}, 10s);
    std::smatch match;
    // Accepts output starting like "x:1234 y:568 ", with a minus sign allowed. Anything else uses
    // up one of the five attempts.
    if (where.exitCode == 0 &&
        std::regex_search(where.output, match, std::regex("^x:(-?\\d+) y:(-?\\d+) "))) {
      return std::make_pair(std::stoi(match[1]), std::stoi(match[2]));
    }
  }
  return std::nullopt;
}

}  // namespace tovrane::test
