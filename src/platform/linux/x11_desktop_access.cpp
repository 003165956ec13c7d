#include "platform/linux/x11_desktop_access.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "platform/linux/x11_connection.h"

namespace tovrane {

// Opened once: a server that is not there at start is not asked later.
struct X11DesktopAccess::Impl {
  explicit Impl(const char* displayName) : connection(displayName) { connection.open(); }

  X11Display connection;
};

X11DesktopAccess::X11DesktopAccess(const char* displayName)
    : impl_(std::make_unique<Impl>(displayName)) {}

X11DesktopAccess::~X11DesktopAccess() = default;

bool X11DesktopAccess::accessibilityTrusted() {
  Display* display = impl_->connection.get();
  if (display == nullptr) return false;
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  return XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor) == True;
}

bool X11DesktopAccess::screenCaptureAllowed() {
  Display* display = impl_->connection.get();
  if (display == nullptr) return false;
  // A capture of the root window the server refuses (BadMatch) must not end the process.
  X11ErrorTrap trap(display);
  XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, 1, 1, AllPlanes, ZPixmap);
  const bool allowed = image != nullptr && !trap.failed();
  if (image != nullptr) XDestroyImage(image);
  return allowed;
}

}  // namespace tovrane
