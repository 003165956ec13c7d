/*
 * Turns one bitrate reading per tick into a capture-scale level, by counting consecutive readings
 * beyond the current rung's bounds.
 */
#include "stream/video_quality_ladder.h"

#include <array>
#include <limits>

namespace tovrane {

namespace {

struct Rung {
  std::int64_t lowerBound;
  std::int64_t upperBound;
  double scale;
};

constexpr std::array<Rung, VideoQualityLadder::kLowestLevel + 1> kRungs{{
    {2'200'000, std::numeric_limits<std::int64_t>::max(), 1.0},
    {1'100'000, 3'000'000, 0.75},
    {0, 1'700'000, 0.5},
}};

}  // namespace

bool VideoQualityLadder::update(std::int64_t bitsPerSecond) {
  const Rung& rung = kRungs[static_cast<std::size_t>(level)];
  if (bitsPerSecond < rung.lowerBound) {
    ++belowSeconds;
    aboveSeconds = 0;
    // At a steady 1,000,000 from level 0, the third tick moves to level 1; that is still below
    // 1,100,000, so three more ticks reach level 2.
    if (level < kLowestLevel && belowSeconds >= kTicksToStepDown) {
      ++level;
      belowSeconds = 0;
      return true;
    }
    return false;
  }
  if (bitsPerSecond > rung.upperBound) {
    ++aboveSeconds;
    belowSeconds = 0;
    if (level > 0 && aboveSeconds >= kTicksToStepUp) {
      --level;
      aboveSeconds = 0;
      return true;
    }
    return false;
  }
  // A reading within the bounds, ends included, breaks either run, so counting starts over.
  belowSeconds = 0;
  aboveSeconds = 0;
  return false;
}

double VideoQualityLadder::scale() const { return kRungs[static_cast<std::size_t>(level)].scale; }

}  // namespace tovrane
