#pragma once

// An X client whose window covers the screen and reports pointer motion over it. Include it
// last: Xlib's macros (None, Bool, Status) break headers included after it.

#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>

namespace tovrane::bench {

class MotionWatcher {
 public:
  MotionWatcher() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) return;
    const int screen = DefaultScreen(display_);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask = PointerMotionMask;
    window_ =
        XCreateWindow(display_, RootWindow(display_, screen), 0, 0, DisplayWidth(display_, screen),
                      DisplayHeight(display_, screen), 0, CopyFromParent, InputOnly, CopyFromParent,
                      CWOverrideRedirect | CWEventMask, &attributes);
    XMapRaised(display_, window_);
    XSync(display_, False);
  }
  ~MotionWatcher() {
    if (display_ == nullptr) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  MotionWatcher(const MotionWatcher&) = delete;
  MotionWatcher& operator=(const MotionWatcher&) = delete;

  bool ok() const { return display_ != nullptr; }

  // Reads motion events until one arrives at (x, y); false after a second without.
  bool waitForMotionTo(int x, int y) {
    return waitForMotion([&](const XMotionEvent& m) { return m.x_root == x && m.y_root == y; });
  }
  // The same for any height, while something else moves the pointer up and down.
  bool waitForMotionToColumn(int x) {
    return waitForMotion([&](const XMotionEvent& m) { return m.x_root == x; });
  }

  // Drops the motion events read so far.
  void discardPending() {
    XSync(display_, False);
    XEvent event;
    while (XCheckWindowEvent(display_, window_, PointerMotionMask, &event)) {
    }
  }

 private:
  // Sleeps on the X connection between events, as a real client does: a watcher that spins
  // keeps its CPU busy, and the program's threads it wakes on that CPU wait for its time slice
  // (milliseconds), which the figures would then count as the program's.
  template <typename Wanted>
  bool waitForMotion(const Wanted& wanted) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    for (;;) {
      XEvent event;
      // Reads whatever the connection holds, so an empty answer leaves nothing unread for poll.
      while (XCheckWindowEvent(display_, window_, PointerMotionMask, &event)) {
        if (wanted(event.xmotion)) return true;
      }
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      XFlush(display_);
      pollfd readable{.fd = ConnectionNumber(display_), .events = POLLIN, .revents = 0};
      poll(&readable, 1, static_cast<int>(left.count()));
    }
  }

  Display* display_;
  Window window_ = 0;
};

}  // namespace tovrane::bench
