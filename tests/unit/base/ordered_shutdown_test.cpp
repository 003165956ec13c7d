/*
 * Drives a shutdown sequence with a hand-moved clock, so slow steps cost no real time. Each step
 * has a name, a stop and an optional join; run() works through them, and the log gathers what they
 * did along with any overruns reported.
 */
#include "base/ordered_shutdown.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/manual_clock.h"

namespace tovrane {
namespace {

using namespace std::chrono_literals;

class OrderedShutdownTest : public testing::Test {
 protected:
  ManualClock clock;
  std::vector<std::string> log;
  OrderedShutdown shutdown{clock, [this](std::string_view name, std::chrono::nanoseconds took) {
                             log.push_back("overran: " + std::string(name) + " " +
                                           std::to_string(took / 1ms) + " ms");
                           }};
};

TEST_F(OrderedShutdownTest, RunsEachStepsStopThenJoinInTheOrderAddedAndOnlyOnce) {
  shutdown.add(
      "host", [&] { log.push_back("stop host"); },
      [&](std::chrono::nanoseconds) { log.push_back("join host"); });
  // An empty stop is allowed; the step then only joins.
  shutdown.add("queue", {}, [&](std::chrono::nanoseconds) { log.push_back("join queue"); });
  shutdown.add("environment", [&] { log.push_back("stop environment"); });

  shutdown.run();
  shutdown.run();

  EXPECT_EQ(log, (std::vector<std::string>{"stop host", "join host", "join queue",
                                           "stop environment"}));
}

TEST_F(OrderedShutdownTest, AJoinGetsWhatIsLeftOfItsStepsLimit) {
  std::vector<std::chrono::nanoseconds> limits;
  const auto join = [&](std::chrono::nanoseconds limit) { limits.push_back(limit); };
  // The limit is 1 s per step, not shared: a 300 ms stop leaves its join 700 ms, and a 2 s stop
  // leaves 0 s, never a negative limit.
  shutdown.add("quick", [] {}, join);
  shutdown.add("slow stop", [&] { clock.advance(300ms); }, join);
  shutdown.add("stuck stop", [&] { clock.advance(2s); }, join);

  shutdown.run();

  EXPECT_EQ(limits, (std::vector<std::chrono::nanoseconds>{1s, 700ms, 0s}));
}

TEST_F(OrderedShutdownTest, NamesEveryStepThatTookLongerThanItsLimit) {
  // Taking exactly the 1 s limit is not an overrun. Time spent in a join counts too, hence the
  // 1,500 ms report.
  shutdown.add("network thread", [&] { clock.advance(1s); });
  shutdown.add(
      "host queue", [] {}, [&](std::chrono::nanoseconds) { clock.advance(1500ms); });
  shutdown.add("direct queue", [&] { clock.advance(200ms); });

  shutdown.run();

  EXPECT_EQ(log, (std::vector<std::string>{"overran: host queue 1500 ms"}));
}

}  // namespace
}  // namespace tovrane
