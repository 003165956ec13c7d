#pragma once

namespace tovrane {

class Clock;

// One phone connection's line budget: a token bucket that starts full, holds at most kCapacity
// tokens and refills kRefillPerSecond tokens per second of uptime. Every received line spends
// one token before it is parsed. Host queue only.
class CommandRateLimiter {
 public:
  static constexpr double kCapacity = 240;
  static constexpr double kRefillPerSecond = 180;

  // `nowSeconds` is the monotonic uptime in seconds (never the wall clock).
  explicit CommandRateLimiter(double nowSeconds);
  explicit CommandRateLimiter(const Clock& clock);

  // Refills for the time since the previous call, then spends one token if a whole one is
  // there. A refused call keeps the fractional remainder.
  bool allow(double nowSeconds);
  bool allow(const Clock& clock);

  double tokens() const { return tokens_; }

 private:
  double tokens_ = kCapacity;
  double last_;
};

}  // namespace tovrane
