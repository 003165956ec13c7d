#pragma once

#include <string>
#include <vector>

#include "control/window_geometry.h"
#include "platform/window_server.h"

namespace tovrane {

// Where the desktop's dock lives, for the phone's display list and the Dock reveal: "bottom",
// "left" or "right", and whether it hides (it reserves no space).
struct DockPlacement {
  std::string position = "bottom";
  bool autohide = false;

  bool operator==(const DockPlacement&) const = default;
};

// The first panel that lies along the bottom, left or right edge of a display. No panel, or
// only panels along top edges, gives the bottom, not hidden.
DockPlacement dockPlacement(const std::vector<DesktopPanel>& panels,
                            const std::vector<PlacedDisplay>& displays);

}  // namespace tovrane
