#pragma once

#include <cstdint>
#include <vector>

#include "control/app_icon_cache.h"
#include "control/remote_window.h"
#include "control/window_geometry.h"
#include "platform/window_server.h"

namespace tovrane {

// The windows a phone's switcher shows, read afresh from the window server: each listed window
// on its display, the frontmost application's first window marked, and each application's icon
// on its first window. Windows on no display are left out after the catalogue's cut to 40.
std::vector<RemoteWindow> currentWindows(WindowServer& server, AppIconCache& icons,
                                         const std::vector<PlacedDisplay>& displays,
                                         std::int32_t ownPid);

}  // namespace tovrane
