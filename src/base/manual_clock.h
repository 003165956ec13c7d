#pragma once

#include <mutex>

#include "base/clock.h"

namespace tovrane {

// A clock that moves only when told to. Starts at a fixed wall time (2026-01-01T00:00:00Z)
// with uptime and continuous time at 1,000 s, so "time zero" bugs do not hide.
class ManualClock final : public Clock {
 public:
  ManualClock();

  WallTime wallNow() const override;
  std::chrono::nanoseconds uptime() const override;
  std::chrono::nanoseconds continuous() const override;

  // Time passes while awake: all three clocks move together.
  void advance(std::chrono::nanoseconds delta);
  void advanceSeconds(double seconds);
  // The system slept: wall and continuous time move, uptime does not.
  void sleepSystem(std::chrono::nanoseconds delta);
  // The user or NTP set the wall clock; the monotonic clocks do not move.
  void setWall(WallTime wall);

 private:
  mutable std::mutex mutex_;
  WallTime wall_;
  std::chrono::nanoseconds uptime_;
  std::chrono::nanoseconds continuous_;
};

}  // namespace tovrane
