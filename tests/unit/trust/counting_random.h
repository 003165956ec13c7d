#pragma once

#include <cstdint>
#include <span>

#include "base/random.h"

namespace tovrane::test {

// Predictable "random" bytes: 1, 2, 3, ... across calls; or a failing generator.
class CountingRandom final : public RandomSource {
 public:
  [[nodiscard]] bool fill(std::span<std::uint8_t> out) override {
    if (failing) return false;
    for (std::uint8_t& byte : out) byte = next++;
    return true;
  }

  bool failing = false;
  std::uint8_t next = 1;
};

}  // namespace tovrane::test
