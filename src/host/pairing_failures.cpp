/*
 * Holds a sliding window of failure times.
 */
#include "host/pairing_failures.h"

namespace tovrane {

// A failure exactly 300 seconds old still counts.
bool PairingFailures::isBlocked(std::chrono::nanoseconds now) {
  while (!times_.empty() && now - times_.front() > kWindow) times_.pop_front();
  return times_.size() >= kLimit;
}

void PairingFailures::record(std::chrono::nanoseconds now) { times_.push_back(now); }

}  // namespace tovrane
