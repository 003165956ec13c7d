/*
 * Tests each panel against each display in the order given and reports the first edge match,
 * inferring hiding from a strut with no positive side.
 */
#include "control/dock_placement.h"

#include <optional>

namespace tovrane {

namespace {

bool reservesSpace(const WindowEdges& strut) {
  return strut.left > 0 || strut.right > 0 || strut.top > 0 || strut.bottom > 0;
}

// The edge of the display the panel lies along: long side on that edge, inside the display.
std::optional<std::string> edgeOf(const DisplayBounds& panel, const DisplayBounds& display) {
  // The comparisons are strict: a panel that only touches a display's border, as one on a
  // neighbouring monitor does, is not inside it.
  const bool across = panel.minX() < display.maxX() && display.minX() < panel.maxX();
  const bool along = panel.minY() < display.maxY() && display.minY() < panel.maxY();
  if (!across || !along) return std::nullopt;
  // A square panel counts as wide, so it can match only the bottom.
  const bool wide = panel.width >= panel.height;
  if (wide && panel.maxY() >= display.maxY()) return "bottom";
  if (wide) return std::nullopt;
  if (panel.minX() <= display.minX()) return "left";
  if (panel.maxX() >= display.maxX()) return "right";
  return std::nullopt;
}

}  // namespace

DockPlacement dockPlacement(const std::vector<DesktopPanel>& panels,
                            const std::vector<PlacedDisplay>& displays) {
  for (const auto& panel : panels) {
    for (const auto& display : displays) {
      if (const auto edge = edgeOf(panel.frame, display.bounds)) {
        return {*edge, !reservesSpace(panel.strut)};
      }
    }
  }
  return {};
}

}  // namespace tovrane
