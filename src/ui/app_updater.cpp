/*
 * Keeps one published copy of the update state in step with the controller. Requests go straight
 * to the controller and then read it again, while its reports about a check are posted to the main
 * queue and applied there. Both paths end in change, which stores the new state and calls the
 * observer only when something differs.
 */
#include "ui/app_updater.h"

#include "base/task_queue.h"

namespace tovrane {

AppUpdater::AppUpdater(MainQueue& mainQueue, UpdateController* controller,
                       std::function<void()> activate)
    : mainQueue_(mainQueue),
      controller_(controller),
      activate_(std::move(activate)),
      self_(std::make_shared<AppUpdater*>(this)) {}

AppUpdater::~AppUpdater() = default;

void AppUpdater::start() {
  if (controller_ == nullptr) return;
  controller_->start(*this);
  refresh();
}

UpdateController* AppUpdater::updater() const {
  return controller_ != nullptr && controller_->hasUpdater() ? controller_ : nullptr;
}

bool AppUpdater::checkEnabled() const {
  const auto* controller = updater();
  return (controller != nullptr && controller->canCheckForUpdates()) || state_.checking ||
         !state_.lastCheck;
}

void AppUpdater::refresh() {
  const auto* controller = updater();
  if (controller == nullptr) return;
  change([&](AppUpdaterState& state) {
    state.automaticallyChecks = controller->automaticallyChecks();
    state.automaticallyDownloads = controller->automaticallyDownloads();
    state.lastCheck = controller->lastCheckDate();
  });
}

void AppUpdater::checkForUpdates() {
  if (controller_ == nullptr) return;
  if (activate_) activate_();
  // Set before the controller is asked, so the end of the cycle, which clears it, cannot come
  // first.
  change([](AppUpdaterState& state) { state.checking = true; });
  controller_->checkForUpdates();
}

void AppUpdater::setAutomaticChecks(bool on) {
  if (auto* controller = updater()) {
    controller->setAutomaticallyChecks(on);
    if (!on) controller->setAutomaticallyDownloads(false);
  }
  // Reads back what the controller now holds instead of assuming that it took the request.
  refresh();
}

void AppUpdater::setAutomaticDownloads(bool on) {
  if (auto* controller = updater()) {
    // Checks go on first, so that downloads are not switched on while checks are off.
    if (on) controller->setAutomaticallyChecks(true);
    controller->setAutomaticallyDownloads(on);
  }
  refresh();
}

void AppUpdater::willShowUpdate(bool willShow) {
  if (willShow && activate_) activate_();
}

void AppUpdater::updateFound(std::string displayVersion) {
  onMain([version = std::move(displayVersion)](AppUpdater& self) {
    self.change([&](AppUpdaterState& state) { state.availableVersion = version; });
    self.refresh();
  });
}

void AppUpdater::noUpdateFound() {
  onMain([](AppUpdater& self) {
    self.change([](AppUpdaterState& state) { state.availableVersion.reset(); });
    self.refresh();
  });
}

void AppUpdater::updateCycleFinished() {
  onMain([](AppUpdater& self) {
    self.change([](AppUpdaterState& state) { state.checking = false; });
    self.refresh();
  });
}

void AppUpdater::change(const std::function<void(AppUpdaterState&)>& edit) {
  // The edit works on a copy, so a refresh that finds nothing new ends without a call to the
  // observer. The state is replaced before that call, so an observer that reads published() sees
  // the new values.
  AppUpdaterState next = state_;
  edit(next);
  if (next == state_) return;
  state_ = std::move(next);
  if (onChange_) onChange_();
}

void AppUpdater::onMain(std::function<void(AppUpdater&)> task) {
  // The task holds a weak pointer instead of this: if the updater is gone when its turn comes,
  // lock gives null and the report is dropped.
  mainQueue_.post([weak = std::weak_ptr<AppUpdater*>(self_), task = std::move(task)] {
    if (const auto self = weak.lock()) task(**self);
  });
}

}  // namespace tovrane
