#include "host/protocol/command_rate_limiter.h"

#include <algorithm>

#include "base/clock.h"

namespace tovrane {

CommandRateLimiter::CommandRateLimiter(double nowSeconds) : last_(nowSeconds) {}

CommandRateLimiter::CommandRateLimiter(const Clock& clock)
    : CommandRateLimiter(clock.uptimeSeconds()) {}

bool CommandRateLimiter::allow(double nowSeconds) {
  // A clock reading earlier than the last one refills nothing rather than draining the bucket.
  const double elapsed = std::max(0.0, nowSeconds - last_);
  tokens_ = std::min(kCapacity, tokens_ + elapsed * kRefillPerSecond);
  last_ = nowSeconds;
  if (tokens_ < 1) return false;
  tokens_ -= 1;
  return true;
}

bool CommandRateLimiter::allow(const Clock& clock) { return allow(clock.uptimeSeconds()); }

}  // namespace tovrane
