#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrane {

// An application the user can start, as the desktop lists it.
struct InstalledApp {
  std::string name;
  // The desktop-file ID, ".desktop" included ("org.gnome.Calculator.desktop").
  std::string id;

  bool operator==(const InstalledApp&) const = default;
};

// How a launch went.
struct AppLaunch {
  enum class Outcome { missing, started, failed };
  Outcome outcome = Outcome::missing;
  // Why it failed, as the system describes it.
  std::string error;
};

// The desktop's installed applications and their launching. Main thread only.
class AppWorkspace {
 public:
  virtual ~AppWorkspace() = default;

  // The applications the desktop shows in its menus, in no particular order.
  virtual std::vector<InstalledApp> installedApps() = 0;
  // The ID of the user's default application for a content type ("text/plain") or a URL scheme
  // handler ("x-scheme-handler/https"); nothing when there is none.
  virtual std::optional<std::string> defaultAppFor(std::string_view contentType) = 0;
  virtual bool isInstalled(std::string_view id) = 0;
  // Starts the application without waiting for it: `started` once the process was spawned.
  virtual AppLaunch launch(std::string_view id) = 0;
};

}  // namespace tovrane
