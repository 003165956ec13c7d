#pragma once

#include <string_view>
#include <vector>

#include "platform/display_source.h"

namespace tovrane {

struct DisplayPoint {
  double x = 0;
  double y = 0;

  bool operator==(const DisplayPoint&) const = default;
};

// A point on one edge of a display where the pointer can push outwards without crossing into a
// neighbouring display: the middle of the longest free stretch of that edge (at least 12 points),
// else the middle of the whole edge. side is "left", "right" or, for any other text, the bottom.
// All coordinates are in the global display space.
DisplayPoint freeEdgePoint(std::string_view side, const DisplayBounds& display,
                           const std::vector<DisplayBounds>& others);

}  // namespace tovrane
