#pragma once

#include <X11/Xlib.h>

#include <mutex>
#include <string>

namespace tovrane {

// Catches X protocol errors from the requests made while it lives, instead of Xlib's default
// handler, which ends the process. Xlib's handler is process-wide: traps do not nest, and all
// of them run on the main thread.
class X11ErrorTrap {
 public:
  // Waits for earlier requests first, so that their errors are not blamed on this scope's.
  explicit X11ErrorTrap(Display* display);
  // Waits for this scope's requests, then puts the previous handler back.
  ~X11ErrorTrap();
  X11ErrorTrap(const X11ErrorTrap&) = delete;
  X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

  // Whether a request made so far in this scope failed; waits for them to be answered.
  bool failed();

 private:
  Display* display_;
  int (*previous_)(Display*, XErrorEvent*) = nullptr;
};

// Xlib holds its process-wide lock while a new connection waits for the server's answer, and
// extension requests wait for that lock. A connection opened on one thread while another thread of
// this process holds a server grab and makes such a request would wait forever, and the grab with
// it. So every new connection and every server grab of this process takes this lock first.
std::mutex& x11ConnectionLock();

// XOpenDisplay under that lock. displayName nullptr means $DISPLAY.
Display* openX11Display(const char* displayName);

// Holds the X server (XGrabServer) for the life of the scope, under the connection lock.
class X11ServerGrab {
 public:
  explicit X11ServerGrab(Display* display);
  // Releases the server and sends the release at once.
  ~X11ServerGrab();
  X11ServerGrab(const X11ServerGrab&) = delete;
  X11ServerGrab& operator=(const X11ServerGrab&) = delete;

 private:
  std::lock_guard<std::mutex> lock_;
  Display* display_;
};

// An owned connection to an X server, opened on demand: a display that cannot be opened now is
// tried again at the next open(). Closed on destruction. Used by one thread at a time.
class X11Display {
 public:
  // displayName nullptr means $DISPLAY.
  explicit X11Display(const char* displayName);
  ~X11Display();
  X11Display(const X11Display&) = delete;
  X11Display& operator=(const X11Display&) = delete;

  // The connection, opening it when it is not open; nullptr when the server cannot be reached.
  Display* open();
  // The connection if open, else nullptr.
  Display* get() const { return display_; }
  void close();

 private:
  std::string name_;
  bool hasName_ = false;
  Display* display_ = nullptr;
};

}  // namespace tovrane
