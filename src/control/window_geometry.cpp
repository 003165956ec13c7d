/*
 * Relates window rectangles to displays in one shared desktop coordinate space. displayForWindow
 * picks the display, and normalizedRect then expresses the window's visible part relative to that
 * display's bounds; both rest on the same intersection helper.
 */
#include "control/window_geometry.h"

#include <algorithm>
#include <cmath>

namespace tovrane {

namespace {

bool usable(const DisplayBounds& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) &&
         std::isfinite(r.height) && r.width > 0 && r.height > 0;
}

// The overlap of two rectangles; empty (zero size) when they do not overlap.
DisplayBounds intersection(const DisplayBounds& a, const DisplayBounds& b) {
  const double minX = std::max(a.minX(), b.minX());
  const double minY = std::max(a.minY(), b.minY());
  const double maxX = std::min(a.maxX(), b.maxX());
  const double maxY = std::min(a.maxY(), b.maxY());
  // Rectangles that merely touch count as apart, so the result has zero area and never a negative
  // size.
  if (maxX <= minX || maxY <= minY) return {};
  return {minX, minY, maxX - minX, maxY - minY};
}

double area(const DisplayBounds& r) { return r.width * r.height; }

}  // namespace

std::vector<PlacedDisplay> placedDisplays(const std::vector<DisplayInfo>& displays) {
  std::vector<PlacedDisplay> placed;
  placed.reserve(displays.size());
  for (const auto& display : displays) placed.push_back({display.id, display.bounds});
  return placed;
}

bool displayContains(const DisplayBounds& display, double x, double y) {
  // Half-open ranges give a shared edge to one display: with displays at 0 to 1920 and 1920 to
  // 3840, x = 1920 belongs to the second.
  return x >= display.minX() && x < display.maxX() && y >= display.minY() && y < display.maxY();
}

std::optional<PlacedDisplay> displayForWindow(const std::vector<PlacedDisplay>& displays,
                                              const DisplayBounds& window) {
  const double centreX = window.x + window.width / 2;
  const double centreY = window.y + window.height / 2;
  for (const auto& display : displays) {
    if (displayContains(display.bounds, centreX, centreY)) return display;
  }
  if (displays.empty()) return std::nullopt;
  // Reached when the centre is on no display, such as a window hanging mostly off the desktop. The
  // strict comparison below lets an earlier display keep a tie.
  const PlacedDisplay* best = &displays.front();
  double bestArea = area(intersection(best->bounds, window));
  for (const auto& display : displays) {
    const double overlap = area(intersection(display.bounds, window));
    if (overlap > bestArea) {
      best = &display;
      bestArea = overlap;
    }
  }
  if (bestArea <= 0) return std::nullopt;
  return *best;
}

std::optional<DisplayBounds> normalizedRect(const DisplayBounds& rect,
                                            const DisplayBounds& display) {
  if (!usable(rect) || !usable(display)) return std::nullopt;
  const DisplayBounds visible = intersection(rect, display);
  // Catches the empty intersection of two rectangles that are each valid but lie apart.
  if (!usable(visible)) return std::nullopt;
  // A rect from x = -100 with width 400 on a display from 0 to 1000 is first clipped to 0 to 300,
  // giving x 0 and width 0.3.
  return DisplayBounds{(visible.minX() - display.minX()) / display.width,
                       (visible.minY() - display.minY()) / display.height,
                       visible.width / display.width, visible.height / display.height};
}

}  // namespace tovrane
