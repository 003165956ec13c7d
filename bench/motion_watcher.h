#pragma once

// An X client whose window covers the screen and reports pointer motion over it. Include it
// last: Xlib's macros (None, Bool, Status) break headers included after it.

#include <X11/Xlib.h>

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
  template <typename Wanted>
  bool waitForMotion(const Wanted& wanted) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < deadline) {
      XEvent event;
      if (XCheckWindowEvent(display_, window_, PointerMotionMask, &event)) {
        if (wanted(event.xmotion)) return true;
        continue;
      }
      XFlush(display_);
    }
    return false;
  }

  Display* display_;
  Window window_ = 0;
};

}  // namespace tovrane::bench
