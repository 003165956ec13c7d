#pragma once

#include <chrono>
#include <optional>

namespace tovrane {

// Still-screen refinement: once the picture has not changed for the idle threshold, the last
// frame is encoded again at full quality. Guarded by the host's settle lock.
struct VideoSettler {
  std::chrono::nanoseconds idleThreshold = std::chrono::milliseconds(400);
  // Monotonic (uptime) instant of the last picture change.
  std::optional<std::chrono::nanoseconds> lastChange{};
  bool refined = true;
};

}  // namespace tovrane
