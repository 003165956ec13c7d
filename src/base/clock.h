#pragma once

#include <chrono>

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

class SystemClock final : public Clock {
 public:
  static SystemClock& shared();
  WallTime wallNow() const override;
  std::chrono::nanoseconds uptime() const override;
  std::chrono::nanoseconds continuous() const override;
};

}  // namespace tovrane
