#pragma once

namespace tovrane {

// The application's software updater. On systems where the package manager updates the
// application it has no update controller, and its operations do nothing.
class AppUpdater {
 public:
  virtual ~AppUpdater() = default;

  // Starts the update controller. Called once at start-up on the main thread, so that update
  // checks run from then on.
  virtual void start() = 0;
};

}  // namespace tovrane
