#include "base/clock.h"

#include <time.h>

namespace tovrane {

namespace {

std::chrono::nanoseconds readClock(clockid_t id) {
  timespec now{};
  // Both clocks exist on every Linux this runs on; clock_gettime cannot fail for them.
  clock_gettime(id, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

SystemClock& SystemClock::shared() {
  static SystemClock clock;
  return clock;
}

WallTime SystemClock::wallNow() const { return std::chrono::system_clock::now(); }

std::chrono::nanoseconds SystemClock::uptime() const { return readClock(CLOCK_MONOTONIC); }

std::chrono::nanoseconds SystemClock::continuous() const { return readClock(CLOCK_BOOTTIME); }

}  // namespace tovrane
