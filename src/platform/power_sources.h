#pragma once

#include <optional>

namespace tovrane {

// The charge of the battery that speaks for the computer.
struct BatteryState {
  // As the battery reports it, in percent; not clamped (batteries report 104 or -1).
  long long capacity = 0;
  // The computer runs on a charger or another external supply.
  bool externalPower = false;

  bool operator==(const BatteryState&) const = default;
};

// The computer's power supplies.
class PowerSources {
 public:
  virtual ~PowerSources() = default;

  // The computer's own battery; nothing for a computer without one, or when no battery reports
  // its charge. Any thread.
  virtual std::optional<BatteryState> battery() = 0;
};

}  // namespace tovrane
