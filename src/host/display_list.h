#pragma once

#include <vector>

#include "host/remote_display.h"
#include "platform/display_source.h"

namespace tovrane {

// The displays as the phone sees them, in the desktop's order (not yet sorted). A display the
// desktop names nothing becomes "Display " and its 1-based position in that order.
std::vector<RemoteDisplay> describeDisplays(const std::vector<DisplayInfo>& displays);

// Reads and describes the active displays. Main thread only, like the source itself.
std::vector<RemoteDisplay> activeRemoteDisplays(DisplaySource& source);

}  // namespace tovrane
