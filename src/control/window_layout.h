#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "platform/display_source.h"
#include "platform/window_server.h"

namespace tovrane {

enum class WindowLayout { left, right, fill, center };

// Where "windowLayout" puts the active window.
struct LayoutTarget {
  DisplayBounds frame;
  // False when only the position changes (centring keeps the size).
  bool resize = true;

  bool operator==(const LayoutTarget&) const = default;
};

// "windowLeft", "windowRight", "windowFill", "windowCenter"; none for any other text.
std::optional<WindowLayout> windowLayoutNamed(std::string_view name);

// The usable part of a display: the display minus the space panels reserve along its edges.
// Whole points.
DisplayBounds usableArea(const DisplayBounds& display, const std::vector<DesktopPanel>& panels);

// The frame for a window of this frame within the usable area: the left or right half, all of
// it, or the same size (at most the area's) centred, as a whole-point rectangle.
LayoutTarget layoutTarget(WindowLayout layout, const DisplayBounds& usable,
                          const DisplayBounds& frame);

}  // namespace tovrane
