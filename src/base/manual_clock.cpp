/*
 * Holds three readings behind one mutex and changes them only through the calls below. Each change
 * is made under a single lock, but a reader fetches one clock at a time, so two reads may straddle
 * a change.
 */
#include "base/manual_clock.h"

#include <cassert>

namespace tovrane {

namespace {

constexpr std::chrono::seconds kStartMonotonic{1000};

WallTime startWall() {
  using namespace std::chrono;
  return sys_days{year{2026} / January / 1};
}

std::chrono::nanoseconds fromSeconds(double seconds) {
  // The cast drops any fraction of a nanosecond; 1.5 becomes 1,500,000,000 ns.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::duration<double>(seconds));
}

}  // namespace

ManualClock::ManualClock()
    : wall_(startWall()), uptime_(kStartMonotonic), continuous_(kStartMonotonic) {}

WallTime ManualClock::wallNow() const {
  std::lock_guard lock(mutex_);
  return wall_;
}

std::chrono::nanoseconds ManualClock::uptime() const {
  std::lock_guard lock(mutex_);
  return uptime_;
}

std::chrono::nanoseconds ManualClock::continuous() const {
  std::lock_guard lock(mutex_);
  return continuous_;
}

void ManualClock::advance(std::chrono::nanoseconds delta) {
  assert(delta.count() >= 0 && "monotonic clocks never run backwards");
  std::lock_guard lock(mutex_);
  // The wall clock's tick may be coarser than a nanosecond, so the conversion has to be explicit.
  wall_ += std::chrono::duration_cast<WallTime::duration>(delta);
  uptime_ += delta;
  continuous_ += delta;
}

void ManualClock::advanceSeconds(double seconds) { advance(fromSeconds(seconds)); }

void ManualClock::sleepSystem(std::chrono::nanoseconds delta) {
  assert(delta.count() >= 0 && "monotonic clocks never run backwards");
  std::lock_guard lock(mutex_);
  wall_ += std::chrono::duration_cast<WallTime::duration>(delta);
  // Uptime is left out on purpose: from the start, advancing 10 s and then sleeping 60 s gives an
  // uptime of 1,010 s and a continuous time of 1,070 s.
  continuous_ += delta;
}

void ManualClock::setWall(WallTime wall) {
  std::lock_guard lock(mutex_);
  wall_ = wall;
}

}  // namespace tovrane
