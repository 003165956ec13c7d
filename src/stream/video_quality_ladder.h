#pragma once

#include <cstdint>

namespace tovrane {

// Capture-scale level with hysteresis: a low bitrate shrinks the captured picture, a high one
// restores it. The levels' bounds overlap and a step needs several seconds in a row beyond a
// bound, so the size does not flap at a steady bitrate.
struct VideoQualityLadder {
  static constexpr int kLowestLevel = 2;
  static constexpr int kTicksToStepDown = 3;
  static constexpr int kTicksToStepUp = 4;

  // 0 full size, 1 three quarters, 2 half.
  int level = 0;
  int belowSeconds = 0;
  int aboveSeconds = 0;

  // One tick at `bitsPerSecond`; returns whether the level changed.
  bool update(std::int64_t bitsPerSecond);
  // The capture scale of the current level.
  double scale() const;
};

}  // namespace tovrane
