#pragma once

#include "ui/app_updater.h"

namespace tovrane {

// The distribution's package manager updates the app, so there is no update controller to start.
class UnavailableAppUpdater final : public AppUpdater {
 public:
  void start() override {}
};

}  // namespace tovrane
