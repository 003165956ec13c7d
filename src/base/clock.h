#pragma once

#include <chrono>
#include <optional>

namespace tovrane {

using WallTime = std::chrono::system_clock::time_point;

// The three clocks the host reads. Components take a Clock& so tests can drive time.
class Clock {
 public:
  virtual ~Clock() = default;
  // Stored and shown times. May step backwards when the user or NTP sets the time.
  virtual WallTime wallNow() const = 0;
  // Monotonic time since boot, paused during system sleep (CLOCK_MONOTONIC): rate limits, uptime.
  virtual std::chrono::nanoseconds uptime() const = 0;
  // Monotonic time that keeps counting through system sleep (CLOCK_BOOTTIME): session lifetimes.
  virtual std::chrono::nanoseconds continuous() const = 0;

  double uptimeSeconds() const { return std::chrono::duration<double>(uptime()).count(); }
  double wallSecondsSince1970() const {
    return std::chrono::duration<double>(wallNow().time_since_epoch()).count();
  }
};

// Whether at least `interval` lies between `since` and `now`, two readings of one monotonic
// clock; always true when there is no earlier reading. Cooldowns and re-check intervals use the
// continuous clock, which neither a wall clock set back nor a system sleep disturbs.
inline bool hasElapsed(const std::optional<std::chrono::nanoseconds>& since,
                       std::chrono::nanoseconds now, std::chrono::nanoseconds interval) {
  return !since || now - *since >= interval;
}

class SystemClock final : public Clock {
 public:
  static SystemClock& shared();
  WallTime wallNow() const override;
  std::chrono::nanoseconds uptime() const override;
  std::chrono::nanoseconds continuous() const override;
};

}  // namespace tovrane
