#pragma once

#include <string_view>
#include <vector>

#include "platform/display_source.h"
#include "platform/input_injector.h"

namespace tovrane {

// How the pointer reveals a hidden dock: it glides to the middle of the dock's free edge of the
// captured display, rests there, then pushes against the edge.
struct DockPushPlan {
  static constexpr int kApproachSteps = 6;
  static constexpr int kPoints = 31;
  static constexpr int kPushes = 14;
  static constexpr double kApproachDistance = 60;
  static constexpr int kPushPixels = 6;

  // kPoints points inside the display: seven approach points ending on the edge point, then
  // the edge point again. The first kPoints - kPushes are plain moves; at each later one the
  // pointer pushes by kPushPixels in the direction.
  std::vector<PointerPoint> points;
  int plainMoves = kPoints - kPushes;
  int dx = 0;
  int dy = 1;
};

// side is "left", "right" or anything else for the bottom; others are the other displays.
DockPushPlan dockPushPlan(std::string_view side, const DisplayBounds& display,
                          const std::vector<DisplayBounds>& others);

}  // namespace tovrane
