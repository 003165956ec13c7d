#pragma once

// Include after GoogleTest: Xlib's macros (None, Bool) break GoogleTest's headers.
#include <X11/Xlib.h>

#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <vector>

namespace tovrane::test {

// What a capture delivers on its own thread, with a way to wait for it.
template <class T>
class Arrivals {
 public:
  void add(T item) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
    arrived_.notify_all();
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return items_.size();
  }
  bool waitForMoreThan(std::size_t count,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] { return items_.size() > count; });
  }
  T last() {
    std::lock_guard lock(mutex_);
    return items_.back();
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<T> items_;
};

// A window over the top-left of the screen, painted on its own connection (to `server`, or to
// $DISPLAY); override-redirect, so no window manager moves or decorates it.
class ColourWindow {
 public:
  // A rectangle of one colour, 0xRRGGBB.
  struct Area {
    unsigned long rgb = 0;
    int x = 0, y = 0, width = 0, height = 0;
  };

  ColourWindow(int width, int height, const char* server = nullptr)
      : display_(XOpenDisplay(server)), width_(width), height_(height) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    window_ =
        XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, width, height, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XMapRaised(display_, window_);
    XSync(display_, False);
    gc_ = XCreateGC(display_, window_, 0, nullptr);
    canvas_ = XCreatePixmap(display_, window_, width, height,
                            DefaultDepth(display_, DefaultScreen(display_)));
  }
  ~ColourWindow() {
    XFreePixmap(display_, canvas_);
    XFreeGC(display_, gc_);
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  ColourWindow(const ColourWindow&) = delete;
  ColourWindow& operator=(const ColourWindow&) = delete;

  void fill(unsigned long rgb) { paint({{rgb, 0, 0, width_, height_}}); }
  // The areas in order, shown in one request: a grab sees all of them or none.
  void paint(std::initializer_list<Area> areas) {
    for (const Area& area : areas) {
      XSetForeground(display_, gc_, area.rgb);
      XFillRectangle(display_, canvas_, gc_, area.x, area.y, static_cast<unsigned>(area.width),
                     static_cast<unsigned>(area.height));
    }
    XCopyArea(display_, canvas_, window_, gc_, 0, 0, static_cast<unsigned>(width_),
              static_cast<unsigned>(height_), 0, 0);
    XSync(display_, False);
  }

 private:
  Display* display_;
  Window window_{};
  GC gc_{};
  Pixmap canvas_{};
  int width_, height_;
};

}  // namespace tovrane::test
