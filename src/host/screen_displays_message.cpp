/*
 * Builds the JSON that tells a phone which displays it can choose from, sorting and cutting its
 * own copy so the caller's list stays untouched.
 */
#include "host/screen_displays_message.h"

#include "host/display_name.h"

namespace tovrane {

nlohmann::json screenDisplaysMessage(std::vector<RemoteDisplay> displays, std::uint32_t selected,
                                     std::string_view dockPosition, bool dockAutohide) {
  sortRemoteDisplays(displays);
  // Cut after sorting, so display order decides which ones drop out: of 10 displays the last 2 go.
  if (displays.size() > kScreenDisplaysMaxListed) displays.resize(kScreenDisplaysMaxListed);
  nlohmann::json listed = nlohmann::json::array();
  for (const RemoteDisplay& display : displays) {
    listed.push_back({
        {"id", display.id},
        {"name", cleanDisplayName(display.name)},
        {"width", display.width},
        {"height", display.height},
        {"originX", display.originX},
        {"main", display.isMain},
    });
  }
  return {
      {"type", "screenDisplays"},      {"selected", selected},
      {"dockPosition", dockPosition},  {"dockAutohide", dockAutohide},
      {"displays", std::move(listed)},
  };
}

}  // namespace tovrane
