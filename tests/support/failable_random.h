#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "base/random.h"

namespace tovrane::test {

// The system's secure random bytes until a test switches it to failing, as getrandom does on a
// system that cannot supply them: then every draw fails.
class FailableRandom final : public RandomSource {
 public:
  [[nodiscard]] bool fill(std::span<std::uint8_t> out) override {
    if (failing) return false;
    return SystemRandom::shared().fill(out);
  }

  std::atomic<bool> failing = false;
};

}  // namespace tovrane::test
