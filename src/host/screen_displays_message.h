#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "host/remote_display.h"

namespace tovrane {

// Most displays listed to a phone.
inline constexpr std::size_t kScreenDisplaysMaxListed = 8;

// The "screenDisplays" message: the first kScreenDisplaysMaxListed displays in display order,
// the selected display and the Dock's position and auto-hide flag (passed through unchanged).
nlohmann::json screenDisplaysMessage(std::vector<RemoteDisplay> displays, std::uint32_t selected,
                                     std::string_view dockPosition, bool dockAutohide);

}  // namespace tovrane
