#pragma once

#include <nlohmann/json.hpp>

namespace tovrane {

// The user's natural-scrolling preference as phones see it. X11 desktops keep no global
// preference for it (each input driver has its own), so the phone gets the default: natural.
bool naturalScrollingEnabled();

// {"type":"hostPermissions","accessibility","screenRecording","naturalScroll"}: whether input
// may be injected and the screen captured, from the desktop snapshots the host queue holds.
nlohmann::json hostPermissionsMessage(bool accessibility, bool screenRecording);

}  // namespace tovrane
