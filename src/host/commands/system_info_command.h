#pragma once

#include <nlohmann/json.hpp>
#include <optional>

#include "platform/power_sources.h"

namespace tovrane {

// "systemInfo": the battery's charge and whether the computer is on external power, or, without
// a battery, that the computer is available; always with its notice.
class SystemInfoCommand {
 public:
  static nlohmann::json message(const std::optional<BatteryState>& battery);
};

}  // namespace tovrane
