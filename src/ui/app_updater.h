#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "ui/update_controller.h"

namespace tovrane {

class MainQueue;

// The update state the panel and the status menu show.
struct AppUpdaterState {
  std::optional<std::string> availableVersion;  // found by the last check
  std::optional<WallTime> lastCheck;
  bool checking = false;  // a check the user asked for runs
  bool automaticallyChecks = true;
  bool automaticallyDownloads = false;

  bool operator==(const AppUpdaterState&) const = default;
};

// The app's updater: mirrors an update controller's state for the views and carries their
// requests to it. Without a controller (the package manager updates the app) every request does
// nothing and the state keeps its initial values. Main thread only; the controller's reports hop
// to the main queue.
class AppUpdater final : private UpdateController::Delegate {
 public:
  // `activate` raises the app, for a check the user asked for and an update the framework shows.
  AppUpdater(MainQueue& mainQueue, UpdateController* controller, std::function<void()> activate);
  ~AppUpdater() override;
  AppUpdater(const AppUpdater&) = delete;
  AppUpdater& operator=(const AppUpdater&) = delete;

  // Starts the controller's updater; called once at start-up.
  void start();

  const AppUpdaterState& published() const { return state_; }
  // Called after the published state changed.
  void setOnChange(std::function<void()> observer) { onChange_ = std::move(observer); }

  bool hasController() const { return controller_ != nullptr; }
  // The check button may be pressed: the updater can start a check, one runs, or none ever ran.
  bool checkEnabled() const;

  // Copies the controller's settings and last check date into the published state.
  void refresh();
  void checkForUpdates();
  // Automatic downloads are never on while automatic checks are off.
  void setAutomaticChecks(bool on);
  void setAutomaticDownloads(bool on);

 private:
  bool allowsGentleReminders() const override { return true; }
  bool shouldHandleScheduledUpdate(bool immediateFocus) const override { return immediateFocus; }
  void willShowUpdate(bool willShow) override;
  void updateFound(std::string displayVersion) override;
  void noUpdateFound() override;
  void updateCycleFinished() override;

  UpdateController* updater() const;
  void change(const std::function<void(AppUpdaterState&)>& edit);
  void onMain(std::function<void(AppUpdater&)> task);

  MainQueue& mainQueue_;
  UpdateController* controller_;
  std::function<void()> activate_;
  AppUpdaterState state_;
  std::function<void()> onChange_;
  // Reports queued on the main queue run only while the updater exists.
  std::shared_ptr<AppUpdater*> self_;
};

}  // namespace tovrane
