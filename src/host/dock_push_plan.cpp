/*
 * Computes the pointer's path to a dock's edge: an evenly spaced approach, then repeats of the
 * edge point.
 */
#include "host/dock_push_plan.h"

#include <algorithm>

#include "host/free_edge_point.h"

namespace tovrane {

DockPushPlan dockPushPlan(std::string_view side, const DisplayBounds& display,
                          const std::vector<DisplayBounds>& others) {
  DockPushPlan plan;
  if (side == "left") {
    plan.dx = -1;
    plan.dy = 0;
  } else if (side == "right") {
    plan.dx = 1;
    plan.dy = 0;
  }
  const DisplayPoint edge = freeEdgePoint(side, display, others);
  const double stepX = plan.dx * DockPushPlan::kApproachDistance;
  const double stepY = plan.dy * DockPushPlan::kApproachDistance;
  const PointerPoint start{edge.x - stepX, edge.y - stepY};
  const auto clamped = [&](PointerPoint p) {
    // The maximum is exclusive, hence the 1. Clamping matters when the display is less than 60
    // deep and the start would fall outside it.
    p.x = std::min(std::max(p.x, display.minX()), display.maxX() - 1);
    p.y = std::min(std::max(p.y, display.minY()), display.maxY() - 1);
    return p;
  };
  // Both ends are included. For a right edge point at x 1919 the approach runs 1859, 1869 and so
  // on to 1919.
  for (int k = 0; k <= DockPushPlan::kApproachSteps; ++k) {
    const double f = static_cast<double>(k) / DockPushPlan::kApproachSteps;
    plan.points.push_back(
        clamped({start.x + (edge.x - start.x) * f, start.y + (edge.y - start.y) * f}));
  }
  while (plan.points.size() < DockPushPlan::kPoints) plan.points.push_back(plan.points.back());
  return plan;
}

}  // namespace tovrane
