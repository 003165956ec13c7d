/*
 * Tests a bounded log of host events that leaves out repeated texts. A recorded text is normalised
 * first, then compared with earlier ones within the window given by the caller, and stored with
 * the wall time in seconds if it passes. A manual clock drives both kinds of time, so nothing
 * sleeps: setWall moves only the stored times, while windows follow the time that advance adds.
 * The last two tests record from eight threads at once.
 */
#include "host/notices/host_event_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/manual_clock.h"

namespace tovrane {
namespace {

using namespace std::chrono_literals;

class HostEventLogTest : public ::testing::Test {
 protected:
  std::int64_t wallSeconds() const {
    return std::chrono::duration_cast<std::chrono::seconds>(clock_.wallNow().time_since_epoch())
        .count();
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> result;
    for (const HostEvent& event : log_.events()) result.push_back(event.text);
    return result;
  }

  // Declared before the log, which is constructed with it and must not outlive it.
  ManualClock clock_;
  HostEventLog log_{clock_};
};

TEST_F(HostEventLogTest, IgnoresTextsThatNormaliseToNothing) {
  log_.record("", 0s);
  log_.record(" \n\t\n", 0s);
  EXPECT_TRUE(log_.events().empty());
}

TEST_F(HostEventLogTest, StoresNormalisedTextAndWholeWallSeconds) {
  const std::int64_t start = wallSeconds();
  // The fraction is dropped, not rounded: 1.7 s later is stored as start + 1.
  clock_.advance(1700ms);
  log_.record("  Screen stream started\n", 0s);
  EXPECT_EQ(log_.events(), (std::vector<HostEvent>{{start + 1, "Screen stream started"}}));
}

TEST_F(HostEventLogTest, RepeatsAreSuppressedWithinTheirWindow) {
  struct Case {
    std::string name;
    std::chrono::nanoseconds window;
    // Measured from the start of the row, not from the previous call.
    std::vector<std::chrono::milliseconds> times;  // since the start
    // The calls that get through. With a 2 s window the one at 1999 ms is dropped, while the one
    // at exactly 2 s passes and opens a new window that swallows the call at 3 s.
    std::vector<std::chrono::milliseconds> recorded;
  };
  const std::vector<Case> cases = {
      // The call at 3 s is dropped and does not restart the window.
      {"5 s", 5s, {0s, 3s, 6s}, {0s, 6s}},
      {"2 s boundary", 2s, {0s, 1999ms, 2s, 3s}, {0s, 2s}},
      {"10 s", 10s, {0s, 9s, 10s, 19s, 20s}, {0s, 10s, 20s}},
      {"zero never suppresses", 0s, {0s, 0s, 0s}, {0s, 0s, 0s}},
      {"negative never suppresses", -5s, {0s, 1s}, {0s, 1s}},
  };
  for (const Case& c : cases) {
    // Each row needs its own log, as all rows record the same text and would otherwise suppress
    // one another.
    ManualClock clock;
    HostEventLog log(clock);
    const auto start = clock.wallNow();
    std::chrono::nanoseconds elapsed{0};
    for (const auto time : c.times) {
      // The clock takes steps, so the time already elapsed is subtracted: 0, 3 and 6 s become
      // steps of 0, 3 and 3 s.
      clock.advance(time - elapsed);
      elapsed = time;
      log.record("Input refused: no permission", c.window);
    }
    std::vector<std::int64_t> expected;
    for (const auto time : c.recorded) {
      expected.push_back(
          std::chrono::duration_cast<std::chrono::seconds>((start + time).time_since_epoch())
              .count());
    }
    std::vector<std::int64_t> actual;
    for (const HostEvent& event : log.events()) actual.push_back(event.time);
    EXPECT_EQ(actual, expected) << c.name;
  }
}

TEST_F(HostEventLogTest, SuppressionComparesNormalisedTexts) {
  // The inner newline becomes a space, which makes the next text a repeat.
  log_.record("Display switched\nto 2", 10s);
  log_.record("Display switched to 2", 10s);
  // Texts are cut to 120 characters before they are compared, so the differing tails do not count.
  log_.record(std::string(120, 'x') + "first tail", 10s);
  log_.record(std::string(120, 'x') + "second tail", 10s);
  log_.record("Display switched to 3", 10s);
  EXPECT_EQ(texts(), (std::vector<std::string>{"Display switched to 2", std::string(120, 'x'),
                                               "Display switched to 3"}));
}

TEST_F(HostEventLogTest, KeepsTheFortyNewestOldestFirst) {
  // The texts differ and the window is zero, so nothing is suppressed; only the limit of 40 pushes
  // out "event 0".
  for (int i = 0; i < 41; ++i) log_.record("event " + std::to_string(i), 0s);
  const std::vector<std::string> kept = texts();
  ASSERT_EQ(kept.size(), 40u);
  EXPECT_EQ(kept.front(), "event 1");
  EXPECT_EQ(kept.back(), "event 40");
}

TEST_F(HostEventLogTest, SettingTheWallClockBackDoesNotSilenceTheLog) {
  log_.record("Wake signal relayed", 10s);
  // Measured by the wall clock the second call would come almost a day before the first and be
  // dropped. By elapsed time 11 s have passed, more than the window of 10 s.
  clock_.setWall(clock_.wallNow() - 24h);
  clock_.advance(11s);
  log_.record("Wake signal relayed", 10s);
  const auto events = log_.events();
  ASSERT_EQ(events.size(), 2u);
  // The stored time still follows the wall clock.
  EXPECT_EQ(events[1].time, events[0].time - 24 * 3600 + 11);
}

TEST_F(HostEventLogTest, SettingTheWallClockForwardDoesNotEndAWindow) {
  log_.record("Wake signal relayed", 10s);
  // The wall clock jumps far past the window, but only 1 s really elapses, so the repeat is still
  // dropped.
  clock_.setWall(clock_.wallNow() + 24h);
  clock_.advance(1s);
  log_.record("Wake signal relayed", 10s);
  EXPECT_EQ(log_.events().size(), 1u);
}

TEST_F(HostEventLogTest, ForgetsOldTextsOnlyAboveEightyDistinctTexts) {
  // A 200 s window outlives the 120 s pruning age, which makes the pruning visible.
  struct Case {
    int laterTexts;
    bool oldTextSuppressed;
  };
  // With "old" itself, 79 later texts make 80 and nothing is forgotten. With 80 they make 81, and
  // "old", now 121 s of age, is pruned and can be recorded again inside its window.
  for (const Case c : {Case{79, true}, Case{80, false}}) {
    ManualClock clock;
    HostEventLog log(clock);
    log.record("old", 200s);
    clock.advance(121s);
    for (int i = 0; i < c.laterTexts; ++i) log.record("text " + std::to_string(i), 0s);
    log.record("old", 200s);
    // The newest entry shows the outcome: "old" if it was recorded again, otherwise the last of
    // the numbered texts, such as "text 78".
    EXPECT_EQ(log.events().back().text != "old", c.oldTextSuppressed) << c.laterTexts;
  }
}

// The clock stands still, so all 4000 calls fall into one window and exactly one may pass.
// Checking for a repeat and storing the text must therefore happen as one step.
TEST_F(HostEventLogTest, ConcurrentRecordingOfOneTextGivesOneEntry) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) log_.record("Input refused", 10s);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(texts(), std::vector<std::string>{"Input refused"});
}

TEST_F(HostEventLogTest, ConcurrentRecordingKeepsEachThreadsOrder) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Each text is unique and the window zero, so all 4000 are recorded and the 40 newest
      // remain.
      for (int i = 0; i < 500; ++i) log_.record(std::to_string(t) + " " + std::to_string(i), 0s);
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::vector<std::string> kept = texts();
  ASSERT_EQ(kept.size(), 40u);
  // Starts at -1 so that index 0 would also count as rising.
  std::vector<int> lastSeen(8, -1);
  for (const std::string& text : kept) {
    const int thread = std::stoi(text.substr(0, text.find(' ')));
    const int index = std::stoi(text.substr(text.find(' ') + 1));
    // How the threads interleave is not fixed, and some may be absent from the last 40. Only the
    // order within one thread is certain, so gaps are allowed but no step back.
    EXPECT_GT(index, lastSeen[thread]) << text;
    lastSeen[thread] = index;
  }
}

}  // namespace
}  // namespace tovrane
