/*
 * Turns X protocol errors into a flag that can be asked for, and puts opening connections and
 * grabbing the server under one process-wide lock.
 */
#include "platform/linux/x11_connection.h"

namespace tovrane {

namespace {

bool errorTrapped = false;
int trapError(Display*, XErrorEvent*) {
  errorTrapped = true;
  return 0;
}

}  // namespace

X11ErrorTrap::X11ErrorTrap(Display* display) : display_(display) {
  // Errors of earlier requests arrive during this sync, while the previous handler is still
  // installed, so they go to that one.
  XSync(display_, False);
  errorTrapped = false;
  previous_ = XSetErrorHandler(trapError);
}

X11ErrorTrap::~X11ErrorTrap() {
  XSync(display_, False);
  XSetErrorHandler(previous_);
}

bool X11ErrorTrap::failed() {
  XSync(display_, False);
  return errorTrapped;
}

std::mutex& x11ConnectionLock() {
  static std::mutex lock;
  return lock;
}

Display* openX11Display(const char* displayName) {
  std::lock_guard lock(x11ConnectionLock());
  return XOpenDisplay(displayName);
}

X11ServerGrab::X11ServerGrab(Display* display) : lock_(x11ConnectionLock()), display_(display) {
  XGrabServer(display_);
}

X11ServerGrab::~X11ServerGrab() {
  XUngrabServer(display_);
  // The ungrab is only buffered until this flush. lock_ is released after this body, so the
  // release is sent before another thread can open a connection.
  XFlush(display_);
}

X11Display::X11Display(const char* displayName)
    : name_(displayName ? displayName : ""), hasName_(displayName != nullptr) {}

X11Display::~X11Display() { close(); }

Display* X11Display::open() {
  if (display_ == nullptr) display_ = openX11Display(hasName_ ? name_.c_str() : nullptr);
  return display_;
}

void X11Display::close() {
  if (display_ == nullptr) return;
  XCloseDisplay(display_);
  display_ = nullptr;
}

}  // namespace tovrane
