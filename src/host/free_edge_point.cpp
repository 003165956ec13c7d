#include "host/free_edge_point.h"

#include <algorithm>
#include <optional>

namespace tovrane {

namespace {

// Shorter free stretches are too narrow to aim the pointer at reliably.
constexpr double kMinimumFreeStretch = 12;

struct Span {
  double start;
  double end;
  double length() const { return end - start; }
};

}  // namespace

DisplayPoint freeEdgePoint(std::string_view side, const DisplayBounds& display,
                           const std::vector<DisplayBounds>& others) {
  const bool left = side == "left";
  const bool vertical = left || side == "right";
  // The edge as a range along it, and the line just outside it that a push would cross.
  const Span range =
      vertical ? Span{display.minY(), display.maxY()} : Span{display.minX(), display.maxX()};
  const double line =
      vertical ? (left ? display.minX() - 0.5 : display.maxX() + 0.5) : display.maxY() + 0.5;

  std::vector<Span> blocked;
  for (const DisplayBounds& other : others) {
    if (vertical && other.minX() <= line && line < other.maxX()) {
      blocked.push_back({other.minY(), other.maxY()});
    } else if (!vertical && other.minY() <= line && line < other.maxY()) {
      blocked.push_back({other.minX(), other.maxX()});
    }
  }
  std::sort(blocked.begin(), blocked.end(),
            [](const Span& a, const Span& b) { return a.start < b.start; });

  std::optional<Span> longest;
  const auto consider = [&](Span gap) {
    // Strictly longer only, so the first of equal gaps wins.
    if (gap.length() > 0 && (!longest || gap.length() > longest->length())) longest = gap;
  };
  double cursor = range.start;
  for (const Span& span : blocked) {
    if (span.start > cursor) consider({cursor, std::min(span.start, range.end)});
    cursor = std::max(cursor, span.end);
  }
  if (range.end > cursor) consider({cursor, range.end});

  const double along = longest && longest->length() >= kMinimumFreeStretch
                           ? (longest->start + longest->end) / 2
                           : (range.start + range.end) / 2;
  if (left) return {display.minX(), along};
  if (vertical) return {display.maxX() - 1, along};
  return {along, display.maxY() - 1};
}

}  // namespace tovrane
