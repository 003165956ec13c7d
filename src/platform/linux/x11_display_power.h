#pragma once

#include <memory>

#include "platform/display_power.h"

namespace tovrane {

// The display's power through the X server: DPMS when the server can (off, then on), else the
// screen saver (forced active, then reset). Both go through one connection that lives as long
// as this object, because a server may end a forced screen saver with the connection that
// forced it. Without a display nothing happens and the calls answer false.
class X11DisplayPower final : public DisplayPower {
 public:
  // displayName nullptr means $DISPLAY.
  explicit X11DisplayPower(const char* displayName = nullptr);
  ~X11DisplayPower() override;
  X11DisplayPower(const X11DisplayPower&) = delete;
  X11DisplayPower& operator=(const X11DisplayPower&) = delete;

  bool sleepDisplay() override;
  bool wakeDisplay() override;
  bool isScreenSaverActive() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovrane
