#include "platform/linux/x11_display_power.h"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

#include "platform/linux/x11_connection.h"

namespace tovrane {

struct X11DisplayPower::Impl {
  explicit Impl(const char* name) : display(name) {}

  // The connection, and whether its server can switch the display off itself.
  Display* open(bool& dpms) {
    Display* connection = display.open();
    if (connection == nullptr) return nullptr;
    int event = 0;
    int error = 0;
    dpms = DPMSQueryExtension(connection, &event, &error) && DPMSCapable(connection);
    return connection;
  }

  X11Display display;
};

X11DisplayPower::X11DisplayPower(const char* displayName)
    : impl_(std::make_unique<Impl>(displayName)) {}

X11DisplayPower::~X11DisplayPower() = default;

bool X11DisplayPower::sleepDisplay() {
  bool dpms = false;
  Display* connection = impl_->open(dpms);
  if (connection == nullptr) return false;
  if (dpms) {
    DPMSEnable(connection);
    DPMSForceLevel(connection, DPMSModeOff);
  } else {
    XForceScreenSaver(connection, ScreenSaverActive);
  }
  // Answered once the server acted, so a reader on another connection sees the new state.
  XSync(connection, False);
  return true;
}

bool X11DisplayPower::wakeDisplay() {
  bool dpms = false;
  Display* connection = impl_->open(dpms);
  if (connection == nullptr) return false;
  if (dpms) DPMSForceLevel(connection, DPMSModeOn);
  XForceScreenSaver(connection, ScreenSaverReset);
  // Answered once the server acted, so a reader on another connection sees the new state.
  XSync(connection, False);
  return true;
}

bool X11DisplayPower::isScreenSaverActive() {
  bool dpms = false;
  Display* connection = impl_->open(dpms);
  if (connection == nullptr) return false;
  if (dpms) {
    CARD16 level = DPMSModeOn;
    BOOL enabled = False;
    if (DPMSInfo(connection, &level, &enabled) && enabled && level != DPMSModeOn) return true;
  }
  int event = 0;
  int error = 0;
  if (!XScreenSaverQueryExtension(connection, &event, &error)) return false;
  XScreenSaverInfo* info = XScreenSaverAllocInfo();
  if (info == nullptr) return false;
  const bool active = XScreenSaverQueryInfo(connection, DefaultRootWindow(connection), info) &&
                      info->state == ScreenSaverOn;
  XFree(info);
  return active;
}

}  // namespace tovrane
