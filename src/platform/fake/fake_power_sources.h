#pragma once

#include <optional>

#include "platform/power_sources.h"

namespace tovrane {

// Power supplies for tests: the battery a test sets, none at first.
class FakePowerSources final : public PowerSources {
 public:
  std::optional<BatteryState> battery() override { return battery_; }
  void setBattery(std::optional<BatteryState> battery) { battery_ = battery; }

 private:
  std::optional<BatteryState> battery_;
};

}  // namespace tovrane
