/*
 * Replaces the updater in tests, so that starting it only leaves a recorded call.
 */
#pragma once

#include "support/neighbours/call_recorder.h"
#include "ui/app_updater.h"

namespace tovrane::test {

class FakeAppUpdater final : public AppUpdater, public CallRecorder {
 public:
  FakeAppUpdater();

  void start() override;
};

}  // namespace tovrane::test
