/*
 * Checks the real clock for order and the manual clock for exact values. SystemClock is tested by
 * comparing readings with one another, as their values depend on the machine. ManualClock starts
 * at fixed values, and a table of events then states how far its wall, uptime and continuous
 * readings must move.
 */
#include "base/clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/manual_clock.h"

namespace tovrane {
namespace {

using namespace std::chrono_literals;

TEST(SystemClockTest, MonotonicClocksNeverRunBackwardsAndBoottimeIncludesUptime) {
  auto& clock = SystemClock::shared();
  auto previous = clock.uptime();
  for (int i = 0; i < 1000; ++i) {
    const auto uptime = clock.uptime();
    // Equal readings are fine: two calls may fall within the same tick of the clock.
    EXPECT_GE(uptime, previous);
    // Read after uptime: boot time is uptime plus any time spent asleep.
    EXPECT_GE(clock.continuous(), uptime);
    previous = uptime;
  }
}

TEST(ManualClockTest, StartsAtAFixedDateWithNonZeroMonotonicTime) {
  ManualClock clock;
  EXPECT_EQ(clock.wallNow().time_since_epoch(), 1767225600s);  // 2026-01-01T00:00:00Z
  EXPECT_EQ(clock.uptime(), 1000s);
  EXPECT_EQ(clock.continuous(), 1000s);
  EXPECT_DOUBLE_EQ(clock.uptimeSeconds(), 1000.0);
  EXPECT_DOUBLE_EQ(clock.wallSecondsSince1970(), 1767225600.0);
}

// One event and how far it must move the three readings. `move` is a plain function pointer, so
// the lambdas in the table cannot capture anything.
struct ClockMoveCase {
  std::string name;
  void (*move)(ManualClock&);
  std::chrono::nanoseconds wallMoved;
  std::chrono::nanoseconds uptimeMoved;
  std::chrono::nanoseconds continuousMoved;
};

class ManualClockMoveTest : public testing::TestWithParam<ClockMoveCase> {};

TEST_P(ManualClockMoveTest, MovesOnlyTheClocksThatTheEventAffects) {
  const auto& c = GetParam();
  ManualClock clock;
  // The readings are taken before the event because the table holds differences, not absolute
  // times.
  const auto wall = clock.wallNow();
  const auto uptime = clock.uptime();
  const auto continuous = clock.continuous();
  c.move(clock);
  EXPECT_EQ(clock.wallNow() - wall, c.wallMoved);
  EXPECT_EQ(clock.uptime() - uptime, c.uptimeMoved);
  EXPECT_EQ(clock.continuous() - continuous, c.continuousMoved);
}

// Sleep moves the wall and continuous clocks but not uptime, and setting the wall clock moves
// nothing else. In the last case 30 s asleep and 5 s awake add up to 35 s on those two clocks,
// while uptime gains just the 5 s. The closing lambda names the tests after the cases, so a name
// must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Events, ManualClockMoveTest,
    testing::Values(
        ClockMoveCase{"Advance", [](ManualClock& c) { c.advance(90s); }, 90s, 90s, 90s},
        ClockMoveCase{"AdvanceFractionalSeconds", [](ManualClock& c) { c.advanceSeconds(0.25); },
                      250ms, 250ms, 250ms},
        ClockMoveCase{"SystemSleep", [](ManualClock& c) { c.sleepSystem(8h); }, 8h, 0s, 8h},
        ClockMoveCase{"WallSetBackwards", [](ManualClock& c) { c.setWall(c.wallNow() - 1h); }, -1h,
                      0s, 0s},
        ClockMoveCase{"SleepThenAdvance",
                      [](ManualClock& c) {
                        c.sleepSystem(30s);
                        c.advance(5s);
                      },
                      35s, 5s, 35s}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tovrane
