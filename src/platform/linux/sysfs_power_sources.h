#pragma once

#include <filesystem>

#include "platform/power_sources.h"

namespace tovrane {

// The kernel's power-supply class: one folder per supply with "type", "scope", "capacity",
// "online" and "status" files.
//
// The battery is the first "Battery" supply in name order that is not a device's own (scope
// "Device": a mouse, a headset) and reports an integer capacity. External power means a "Mains"
// or "USB..." supply that is online; on a computer without such a supply, a battery that is not
// discharging.
class SysfsPowerSources final : public PowerSources {
 public:
  explicit SysfsPowerSources(std::filesystem::path root = "/sys/class/power_supply")
      : root_(std::move(root)) {}

  std::optional<BatteryState> battery() override;

 private:
  std::filesystem::path root_;
};

}  // namespace tovrane
