#include "host/display_list.h"

#include <cmath>
#include <limits>
#include <string>

namespace tovrane {

namespace {

// Whole points, truncated toward zero. Values beyond the 64-bit range (never seen from a real
// desktop) are clamped instead of converted, which would be undefined.
std::int64_t wholePoints(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kLimit = 9.2e18;
  if (value >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (value <= -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::trunc(value));
}

}  // namespace

std::vector<RemoteDisplay> describeDisplays(const std::vector<DisplayInfo>& displays) {
  std::vector<RemoteDisplay> described;
  described.reserve(displays.size());
  for (std::size_t i = 0; i < displays.size(); ++i) {
    const DisplayInfo& display = displays[i];
    described.push_back(RemoteDisplay{
        .id = display.id,
        .name = display.name.empty() ? "Display " + std::to_string(i + 1) : display.name,
        .width = wholePoints(display.bounds.width),
        .height = wholePoints(display.bounds.height),
        .originX = wholePoints(display.bounds.x),
        .isMain = display.isMain,
    });
  }
  return described;
}

std::vector<RemoteDisplay> activeRemoteDisplays(DisplaySource& source) {
  return describeDisplays(source.activeDisplays());
}

}  // namespace tovrane
