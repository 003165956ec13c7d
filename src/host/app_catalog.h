#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/app_workspace.h"

namespace tovrane {

// The installed applications as the phone lists them.
class AppCatalog {
 public:
  static constexpr std::size_t kMaxApps = 300;

  // Names cleaned like display names (entries whose name cleans to nothing go), identifiers
  // that isValidBundleID refuses and repeated identifiers left out (the first stays), sorted by
  // name in the user's language ignoring case; equal names by identifier, since the desktop
  // lists entries in no meaningful order. At most kMaxApps.
  static std::vector<InstalledApp> sanitized(const std::vector<InstalledApp>& apps);
  // {"type":"appList","apps":[{"name":...,"id":...},...]} of the sanitised list.
  static nlohmann::json appListMessage(const std::vector<InstalledApp>& apps);
};

}  // namespace tovrane
