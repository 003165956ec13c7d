#pragma once

#include <optional>
#include <string>

#include "base/clock.h"

namespace tovrane {

// A software-update framework's controller and its updater. The app has none on Linux, where
// the package manager updates it; the updater model is written against this port all the same.
class UpdateController {
 public:
  // What the framework asks and reports. The three reports may come on any thread; the
  // questions are answered at once.
  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual bool allowsGentleReminders() const = 0;
    virtual bool shouldHandleScheduledUpdate(bool immediateFocus) const = 0;
    virtual void willShowUpdate(bool willShow) = 0;
    virtual void updateFound(std::string displayVersion) = 0;
    virtual void noUpdateFound() = 0;
    virtual void updateCycleFinished() = 0;
  };

  virtual ~UpdateController() = default;

  // Starts the updater at once; the delegate outlives the controller.
  virtual void start(Delegate& delegate) = 0;
  // Whether the controller has an updater yet; every call below needs one.
  virtual bool hasUpdater() const = 0;
  virtual bool automaticallyChecks() const = 0;
  virtual void setAutomaticallyChecks(bool on) = 0;
  virtual bool automaticallyDownloads() const = 0;
  virtual void setAutomaticallyDownloads(bool on) = 0;
  virtual std::optional<WallTime> lastCheckDate() const = 0;
  // Whether a check may start now (none is running).
  virtual bool canCheckForUpdates() const = 0;
  // A check the user asked for; the framework shows its own windows.
  virtual void checkForUpdates() = 0;
};

}  // namespace tovrane
