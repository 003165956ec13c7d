#pragma once

#include <array>
#include <cstdint>
#include <map>

#include "base/uuid.h"

namespace tovrane {

// Whole wheel clicks to post, signed in wheel convention (positive: up, left).
struct WheelClicks {
  std::int64_t vertical = 0;
  std::int64_t horizontal = 0;

  bool operator==(const WheelClicks&) const = default;
};

// Turns pixel scrolling into the wheel clicks X11 knows: one click per 30 pixels. What is left
// over is kept per phone, so slow scrolling still moves the page and two phones' leftovers never
// add up to a click neither of them asked for.
class WheelClickAccumulator {
 public:
  static constexpr std::int64_t kPixelsPerClick = 30;

  WheelClicks add(const Uuid& phone, std::int64_t vertical, std::int64_t horizontal);
  void forget(const Uuid& phone);

 private:
  struct Remainder {
    std::int64_t vertical = 0;
    std::int64_t horizontal = 0;
  };
  std::map<std::array<std::uint8_t, 16>, Remainder> remainders_;
};

}  // namespace tovrane
