#pragma once

#include <chrono>
#include <vector>

#include "platform/app_instances.h"

namespace tovrane {

// Other copies for tests: says whether there were any and records each call's time-out.
class FakeAppInstances final : public AppInstances {
 public:
  bool terminateOtherInstances(std::chrono::milliseconds timeout) override;

  void setOtherInstancesRunning(bool running) { othersRunning_ = running; }
  const std::vector<std::chrono::milliseconds>& calls() const { return calls_; }

 private:
  bool othersRunning_ = false;
  std::vector<std::chrono::milliseconds> calls_;
};

}  // namespace tovrane
