#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/display_source.h"

namespace tovrane {

// A display by its id and bounds, in the desktop's display order.
struct PlacedDisplay {
  std::uint32_t id = 0;
  DisplayBounds bounds;

  bool operator==(const PlacedDisplay&) const = default;
};

std::vector<PlacedDisplay> placedDisplays(const std::vector<DisplayInfo>& displays);

// The display a window belongs to: the first whose bounds hold the window's centre; else the
// one it overlaps most (the earlier one on a tie); none when it overlaps no display.
std::optional<PlacedDisplay> displayForWindow(const std::vector<PlacedDisplay>& displays,
                                              const DisplayBounds& window);

// The part of rect that lies on the display, as fractions of the display measured from its
// top-left corner. None when either rectangle is not finite or has no area, or they do not
// overlap.
std::optional<DisplayBounds> normalizedRect(const DisplayBounds& rect,
                                            const DisplayBounds& display);

// Whether the point lies on the display; its right and bottom edges are outside.
bool displayContains(const DisplayBounds& display, double x, double y);

}  // namespace tovrane
