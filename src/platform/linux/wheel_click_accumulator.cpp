#include "platform/linux/wheel_click_accumulator.h"

namespace tovrane {

namespace {

// Takes the whole clicks out of a running pixel sum; the sum keeps its sign, so scrolling back
// first uses up what was left over in the other direction.
std::int64_t takeClicks(std::int64_t& pixels) {
  const std::int64_t clicks = pixels / WheelClickAccumulator::kPixelsPerClick;
  pixels -= clicks * WheelClickAccumulator::kPixelsPerClick;
  return clicks;
}

}  // namespace

WheelClicks WheelClickAccumulator::add(const Uuid& phone, std::int64_t vertical,
                                       std::int64_t horizontal) {
  Remainder& remainder = remainders_[phone.bytes()];
  remainder.vertical += vertical;
  remainder.horizontal += horizontal;
  return {takeClicks(remainder.vertical), takeClicks(remainder.horizontal)};
}

void WheelClickAccumulator::forget(const Uuid& phone) { remainders_.erase(phone.bytes()); }

}  // namespace tovrane
