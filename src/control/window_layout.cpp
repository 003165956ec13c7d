/*
 * Computes where a window goes for a named layout, as pure arithmetic on rectangles. usableArea
 * first trims the display by its panels, and layoutTarget then places the window inside that area.
 * Both round outwards to whole points through integral.
 */
#include "control/window_layout.h"

#include <algorithm>
#include <cmath>

namespace tovrane {

namespace {

// The smallest whole-point rectangle that holds r.
DisplayBounds integral(const DisplayBounds& r) {
  // Rounds the edges, not the size: x 10.4 with width 20.2 ends at 30.6, so the result runs from
  // 10 to 31 and is 21 wide.
  const double minX = std::floor(r.minX());
  const double minY = std::floor(r.minY());
  return {minX, minY, std::ceil(r.maxX()) - minX, std::ceil(r.maxY()) - minY};
}

bool overlapsHorizontally(const DisplayBounds& a, const DisplayBounds& b) {
  return a.minX() < b.maxX() && b.minX() < a.maxX();
}

bool overlapsVertically(const DisplayBounds& a, const DisplayBounds& b) {
  return a.minY() < b.maxY() && b.minY() < a.maxY();
}

}  // namespace

std::optional<WindowLayout> windowLayoutNamed(std::string_view name) {
  if (name == "windowLeft") return WindowLayout::left;
  if (name == "windowRight") return WindowLayout::right;
  if (name == "windowFill") return WindowLayout::fill;
  if (name == "windowCenter") return WindowLayout::center;
  return std::nullopt;
}

DisplayBounds usableArea(const DisplayBounds& display, const std::vector<DesktopPanel>& panels) {
  double minX = display.minX(), minY = display.minY();
  double maxX = display.maxX(), maxY = display.maxY();
  for (const auto& panel : panels) {
    const DisplayBounds& f = panel.frame;
    // A panel counts for this display when it reserves space and lies along one of its edges.
    if (panel.strut.top > 0 && f.minY() <= display.minY() && f.maxY() > display.minY() &&
        overlapsHorizontally(f, display)) {
      // The panel's own frame sets the new edge, while the strut only tells that space is
      // reserved. Taking the maximum lets the deepest of several panels win: frames ending at 24
      // and 32 give 32.
      minY = std::max(minY, f.maxY());
    }
    if (panel.strut.bottom > 0 && f.maxY() >= display.maxY() && f.minY() < display.maxY() &&
        overlapsHorizontally(f, display)) {
      maxY = std::min(maxY, f.minY());
    }
    // The strict test on the far edge leaves out a panel that ends exactly where this display
    // begins, as one on the neighbouring display does.
    if (panel.strut.left > 0 && f.minX() <= display.minX() && f.maxX() > display.minX() &&
        overlapsVertically(f, display)) {
      minX = std::max(minX, f.maxX());
    }
    if (panel.strut.right > 0 && f.maxX() >= display.maxX() && f.minX() < display.maxX() &&
        overlapsVertically(f, display)) {
      maxX = std::min(maxX, f.minX());
    }
  }
  // Panels that together leave no room are ignored, so the result falls back to the whole display.
  if (maxX <= minX || maxY <= minY) return integral(display);
  return integral({minX, minY, maxX - minX, maxY - minY});
}

LayoutTarget layoutTarget(WindowLayout layout, const DisplayBounds& usable,
                          const DisplayBounds& frame) {
  const DisplayBounds v = integral(usable);
  // The left half is rounded down and the right half takes the rest, so they meet without a gap: a
  // width of 1001 splits into 500 and 501.
  const double half = std::floor(0.5 * v.width);
  switch (layout) {
    case WindowLayout::left:
      return {{v.x, v.y, half, v.height}, true};
    case WindowLayout::right:
      return {{v.x + half, v.y, v.width - half, v.height}, true};
    case WindowLayout::fill:
      return {v, true};
    case WindowLayout::center:
      break;
  }
  // Clamping to the area keeps the centred origin from falling before the area's own corner when
  // the window is larger.
  const double width = std::min(v.width, frame.width);
  const double height = std::min(v.height, frame.height);
  const DisplayBounds centred{v.x + 0.5 * v.width - 0.5 * width,
                              v.y + 0.5 * v.height - 0.5 * height, width, height};
  return {integral(centred), false};
}

}  // namespace tovrane
