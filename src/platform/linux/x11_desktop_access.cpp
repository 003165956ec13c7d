#include "platform/linux/x11_desktop_access.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace tovrane {

namespace {

// Xlib reports protocol errors through one process-wide handler; a failed capture of the root
// window (BadMatch) must not end the process, so it is caught around the one request.
bool captureFailed = false;
int recordError(Display*, XErrorEvent*) {
  captureFailed = true;
  return 0;
}

}  // namespace

struct X11DesktopAccess::Impl {
  Display* display = nullptr;
};

X11DesktopAccess::X11DesktopAccess(const char* displayName) : impl_(std::make_unique<Impl>()) {
  impl_->display = XOpenDisplay(displayName);
}

X11DesktopAccess::~X11DesktopAccess() {
  if (impl_->display != nullptr) XCloseDisplay(impl_->display);
}

bool X11DesktopAccess::accessibilityTrusted() {
  if (impl_->display == nullptr) return false;
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  return XTestQueryExtension(impl_->display, &eventBase, &errorBase, &major, &minor) == True;
}

bool X11DesktopAccess::screenCaptureAllowed() {
  Display* display = impl_->display;
  if (display == nullptr) return false;
  XSync(display, False);
  captureFailed = false;
  const auto previous = XSetErrorHandler(recordError);
  XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, 1, 1, AllPlanes, ZPixmap);
  XSync(display, False);
  XSetErrorHandler(previous);
  const bool allowed = image != nullptr && !captureFailed;
  if (image != nullptr) XDestroyImage(image);
  return allowed;
}

}  // namespace tovrane
