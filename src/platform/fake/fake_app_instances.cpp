/*
 * Plays other running copies in memory: one call ends them, the next returns false.
 */
#include "platform/fake/fake_app_instances.h"

namespace tovrane {

bool FakeAppInstances::terminateOtherInstances(std::chrono::milliseconds timeout) {
  calls_.push_back(timeout);
  const bool hadOthers = othersRunning_;
  othersRunning_ = false;
  return hadOthers;
}

}  // namespace tovrane
