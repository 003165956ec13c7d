#pragma once

#include "platform/app_workspace.h"

namespace tovrane {

// Applications from the XDG desktop entries through GIO: the entries the menus show (not
// NoDisplay, Hidden or meant for another desktop), their IDs as GIO derives them (an entry in
// $XDG_DATA_HOME hides one with the same ID in $XDG_DATA_DIRS), the defaults of mimeapps.list,
// and launching as the desktop does.
class GioAppWorkspace final : public AppWorkspace {
 public:
  std::vector<InstalledApp> installedApps() override;
  std::optional<std::string> defaultAppFor(std::string_view contentType) override;
  bool isInstalled(std::string_view id) override;
  AppLaunch launch(std::string_view id) override;
};

}  // namespace tovrane
