#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/app_workspace.h"

namespace tovrane {

// A workspace for tests: the apps and default handlers a test sets; launches are recorded, and
// an app can be made to fail its launch with an error text.
class FakeAppWorkspace final : public AppWorkspace {
 public:
  std::vector<InstalledApp> installedApps() override { return apps; }
  std::optional<std::string> defaultAppFor(std::string_view contentType) override {
    const auto found = defaults.find(std::string(contentType));
    if (found == defaults.end()) return std::nullopt;
    return found->second;
  }
  bool isInstalled(std::string_view id) override {
    return std::any_of(apps.begin(), apps.end(), [&](const auto& app) { return app.id == id; });
  }
  AppLaunch launch(std::string_view id) override {
    if (!isInstalled(id)) return {};
    const auto failure = failures.find(std::string(id));
    if (failure != failures.end()) return {AppLaunch::Outcome::failed, failure->second};
    launched.emplace_back(id);
    return {AppLaunch::Outcome::started, {}};
  }

  std::vector<InstalledApp> apps;
  std::map<std::string, std::string> defaults;
  std::map<std::string, std::string> failures;
  std::vector<std::string> launched;
};

}  // namespace tovrane
