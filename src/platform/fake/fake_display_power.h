#pragma once

#include "platform/display_power.h"

namespace tovrane {

// A display for tests: asleep or awake, with a switch for a system without a display.
class FakeDisplayPower final : public DisplayPower {
 public:
  bool sleepDisplay() override {
    if (!available_) return false;
    ++sleeps_;
    asleep_ = true;
    return true;
  }
  bool wakeDisplay() override {
    if (!available_) return false;
    ++wakes_;
    asleep_ = false;
    return true;
  }
  bool isScreenSaverActive() override { return asleep_ || saverActive_; }

  void setAvailable(bool available) { available_ = available; }
  // A screen locker that blanks the screen when it locks.
  void setScreenSaverActive(bool active) { saverActive_ = active; }
  bool asleep() const { return asleep_; }
  int sleeps() const { return sleeps_; }
  int wakes() const { return wakes_; }

 private:
  bool available_ = true;
  bool asleep_ = false;
  bool saverActive_ = false;
  int sleeps_ = 0;
  int wakes_ = 0;
};

}  // namespace tovrane
