#include "host/protocol/command_rate_limiter.h"

#include <gtest/gtest.h>

#include <chrono>

#include "base/manual_clock.h"

namespace tovrane {
namespace {

// How many lines in a row are admitted at `now` before the first refusal.
int admittedAt(CommandRateLimiter& limiter, double now) {
  int admitted = 0;
  while (limiter.allow(now)) {
    if (++admitted > 1000) break;
  }
  return admitted;
}

TEST(CommandRateLimiter, BurstThenSteadyRefillOnTheUptimeClock) {
  ManualClock clock;
  CommandRateLimiter limiter(clock);
  int admitted = 0;
  while (limiter.allow(clock) && admitted <= 1000) ++admitted;
  EXPECT_EQ(admitted, 240);

  clock.advance(std::chrono::seconds(1));
  admitted = 0;
  while (limiter.allow(clock) && admitted <= 1000) ++admitted;
  EXPECT_EQ(admitted, 180);

  // Sleep does not count: the uptime clock stood still.
  clock.sleepSystem(std::chrono::hours(1));
  EXPECT_FALSE(limiter.allow(clock));
}

TEST(CommandRateLimiter, RefillsPartiallyAndKeepsTheFraction) {
  const double start = 1000;
  CommandRateLimiter limiter(start);
  EXPECT_EQ(admittedAt(limiter, start), 240);
  EXPECT_EQ(limiter.tokens(), 0);

  // A clock that does not move refills nothing, however often it is asked.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(limiter.allow(start));
  EXPECT_EQ(limiter.tokens(), 0);

  EXPECT_EQ(admittedAt(limiter, start + 0.25), 45);

  // 1/256 s refills 0.703125 tokens: refused, and the fraction carries over.
  const double tick = 1.0 / 256;
  EXPECT_FALSE(limiter.allow(start + 0.25 + tick));
  EXPECT_EQ(limiter.tokens(), 0.703125);
  EXPECT_TRUE(limiter.allow(start + 0.25 + 2 * tick));
  EXPECT_EQ(limiter.tokens(), 0.40625);
}

TEST(CommandRateLimiter, FullAfterFourThirdsOfASecondAndNeverAbove) {
  const double start = 1000;
  CommandRateLimiter limiter(start);
  EXPECT_EQ(admittedAt(limiter, start), 240);
  EXPECT_EQ(admittedAt(limiter, start + 4.0 / 3), 240);

  CommandRateLimiter rested(start);
  EXPECT_EQ(admittedAt(rested, start + 3600), 240);
}

TEST(CommandRateLimiter, ClockGoingBackwardsNeitherRefillsNorDrains) {
  const double start = 1000;
  CommandRateLimiter limiter(start);
  EXPECT_EQ(admittedAt(limiter, start), 240);
  EXPECT_FALSE(limiter.allow(start - 10));
  EXPECT_EQ(limiter.tokens(), 0);
  // Refill is measured from the last reading, even an earlier one.
  EXPECT_EQ(admittedAt(limiter, start - 9), 180);
}

}  // namespace
}  // namespace tovrane
