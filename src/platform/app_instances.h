#pragma once

#include <chrono>

namespace tovrane {

// Other running copies of this application under the same user. A copy started later replaces
// the ones already running.
class AppInstances {
 public:
  virtual ~AppInstances() = default;

  // Asks every other copy to quit, waits up to timeout for them to end and force-ends the rest.
  // Returns whether there was at least one other copy; with none it returns at once.
  virtual bool terminateOtherInstances(std::chrono::milliseconds timeout) = 0;
};

}  // namespace tovrane
