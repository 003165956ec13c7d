#pragma once

namespace tovrane {

// Capture-scale level with hysteresis: how many seconds the stream has stayed below or above
// the thresholds for stepping the level.
struct VideoQualityLadder {
  int level = 0;
  int belowSeconds = 0;
  int aboveSeconds = 0;
};

}  // namespace tovrane
