/*
 * Checks queues whose posted tasks wait until the test moves or drains a virtual clock. The
 * fixture's two queues share one VirtualTime, so their tasks form a single sequence ordered by due
 * time. Tasks made by recorder() note the clock and the current queue in runs_, and the tests
 * compare that record with pendingCount() and the clock, which starts at 1,000 s. Real threads
 * appear in just one test, where they post but do not run tasks.
 */
#include "base/manual_queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tovrane {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

// What a task saw when it ran: its name, the virtual uptime, and which queue counted as current.
struct TaskRun {
  std::string name;
  nanoseconds uptime;
  bool firstIsCurrent;
  bool secondIsCurrent;
};

class ManualQueueTest : public testing::Test {
 protected:
  // A task that records what it saw into runs_.
  Task recorder(std::string name) {
    // The clock and the current queue are read when the task runs, not here. The task keeps a
    // pointer to the fixture but its own copy of the name.
    return [this, name] {
      runs_.push_back({name, time_.clock().uptime(), first_.isCurrent(), second_.isCurrent()});
    };
  }
  ManualQueue& queue(int index) { return index == 0 ? first_ : second_; }

  // Declared ahead of the queues because they are constructed from it; members are destroyed in
  // reverse, so it also outlives them.
  VirtualTime time_;
  ManualQueue first_{time_};
  ManualQueue second_{time_};
  std::vector<TaskRun> runs_;
};

struct Posting {
  // 0 picks first_, any other value second_.
  int queue;
  nanoseconds delay;
  std::string name;
};

struct ScheduleCase {
  std::string name;
  std::vector<Posting> postings;
  nanoseconds advanceBy;  // zero: runUntilIdle()
  std::vector<std::string> expectedOrder;
  std::vector<nanoseconds> expectedUptimes;  // virtual time each task saw, from the 1,000 s start
  // Tasks still waiting in both queues together after the run.
  std::size_t expectedPending;
};

class ManualQueueScheduleTest : public ManualQueueTest,
                                public testing::WithParamInterface<ScheduleCase> {};

TEST_P(ManualQueueScheduleTest, RunsDueTasksInDueOrderAcrossQueues) {
  const auto& c = GetParam();
  // Everything is posted before time moves, so each delay counts from 1,000 s.
  for (const auto& posting : c.postings) {
    queue(posting.queue).postAfter(posting.delay, recorder(posting.name));
  }
  if (c.advanceBy == nanoseconds::zero()) {
    time_.runUntilIdle();
  } else {
    time_.advance(c.advanceBy);
  }

  std::vector<std::string> order;
  std::vector<nanoseconds> uptimes;
  for (const auto& run : runs_) {
    order.push_back(run.name);
    uptimes.push_back(run.uptime - 1000s);
    // The queue a task was posted to, and only that one, is current while it runs.
    EXPECT_NE(run.firstIsCurrent, run.secondIsCurrent) << run.name;
  }
  EXPECT_EQ(order, c.expectedOrder);
  EXPECT_EQ(uptimes, c.expectedUptimes);
  EXPECT_EQ(time_.pendingCount(), c.expectedPending);
  // The clock ends at the full distance, not at the last task: in DueOrderAcrossQueues the last
  // task sees 1,003 s and the clock stops at 1,005 s. With a zero advanceBy it must not have
  // moved.
  EXPECT_EQ(time_.clock().uptime(), 1000s + c.advanceBy);
}

// LaterTasksStayPending has a task due exactly at the 5 s end, which still runs, while the one due
// at 10 s stays as the single pending task. In the last case a delay of -5 s counts as due now: it
// runs after "b-now", which was posted earlier, and sees 0 s, while a delay of just 1 ns is
// already too late for runUntilIdle().
INSTANTIATE_TEST_SUITE_P(
    Cases, ManualQueueScheduleTest,
    testing::Values(ScheduleCase{"DueOrderAcrossQueues",
                                 {{0, 3s, "a3"}, {1, 1s, "b1"}, {1, 0s, "b0"}, {0, 2s, "a2"}},
                                 5s,
                                 {"b0", "b1", "a2", "a3"},
                                 {0s, 1s, 2s, 3s},
                                 0},
                    ScheduleCase{"TiesRunInPostingOrder",
                                 {{1, 1s, "b-first"}, {0, 1s, "a-second"}, {1, 1s, "b-third"}},
                                 1s,
                                 {"b-first", "a-second", "b-third"},
                                 {1s, 1s, 1s},
                                 0},
                    ScheduleCase{"LaterTasksStayPending",
                                 {{0, 10s, "a10"}, {1, 4s, "b4"}, {0, 5s, "a5-at-the-end"}},
                                 5s,
                                 {"b4", "a5-at-the-end"},
                                 {4s, 5s},
                                 1},
                    ScheduleCase{"RunUntilIdleRunsOnlyWhatIsDueNow",
                                 {{0, 1ns, "a-later"}, {1, 0s, "b-now"}, {0, -5s, "a-overdue"}},
                                 0s,
                                 {"b-now", "a-overdue"},
                                 {0s, 0s},
                                 1}),
    [](const auto& info) { return info.param.name; });

TEST_F(ManualQueueTest, TasksPostedWhileRunningJoinTheSameRunWhenDue) {
  // The outer task runs at 1,000 s, so its follow-ups fall due at 1,000 s, 1,002 s and 1,010 s.
  // The run ends at 1,003 s, which takes in the first two and leaves the third pending.
  first_.post([this] {
    recorder("outer")();
    first_.post(recorder("posted-for-now"));
    second_.postAfter(2s, recorder("posted-for-two-seconds"));
    second_.postAfter(10s, recorder("posted-beyond-the-end"));
  });
  time_.advance(3s);

  std::vector<std::string> names;
  for (const auto& run : runs_) names.push_back(run.name);
  EXPECT_EQ(names, (std::vector<std::string>{"outer", "posted-for-now", "posted-for-two-seconds"}));
  EXPECT_EQ(runs_.back().uptime, 1002s);
  EXPECT_EQ(time_.pendingCount(), 1u);
}

TEST_F(ManualQueueTest, AdvanceMovesAllThreeClocksToTheDueTime) {
  // Wall time is checked as a difference from this start, the other two clocks as absolute values.
  const auto wallStart = time_.clock().wallNow();
  std::vector<nanoseconds> seen;
  first_.postAfter(1500ms, [&] {
    auto& clock = time_.clock();
    seen = {clock.uptime(), clock.continuous(), clock.wallNow() - wallStart};
  });
  time_.advanceSeconds(2);
  EXPECT_EQ(seen, (std::vector<nanoseconds>{1001500ms, 1001500ms, 1500ms}));
  EXPECT_EQ(time_.clock().uptime(), 1002s);
}

TEST_F(ManualQueueTest, RunUntilIdleLeavesTimeAlone) {
  first_.postAfter(1s, recorder("later"));
  time_.runUntilIdle();
  EXPECT_TRUE(runs_.empty());
  EXPECT_EQ(time_.clock().uptime(), 1000s);
  EXPECT_EQ(time_.pendingCount(), 1u);
}

TEST_F(ManualQueueTest, PostAfterCountsFromTheClockNotFromTheLastRun) {
  // The clock now reads 1,030 s, so the task is due at 1,035 s. The first advance reaches 1,034 s
  // and the second hits the due time. Counted from 1,000 s, it would have been due at 1,005 s and
  // run too early.
  time_.clock().advance(30s);  // moved by hand, outside advance()
  first_.postAfter(5s, recorder("five-seconds"));
  time_.advance(4s);
  EXPECT_TRUE(runs_.empty());
  time_.advance(1s);
  ASSERT_EQ(runs_.size(), 1u);
  EXPECT_EQ(runs_[0].uptime, 1035s);
}

TEST_F(ManualQueueTest, RunSyncRunsInlineWithTheQueueCurrent) {
  EXPECT_FALSE(first_.isCurrent());
  bool ranInside = false;
  // The lambda has run by the time runSync() returns, with no call to advance() or runUntilIdle().
  first_.runSync([&] {
    ranInside = true;
    EXPECT_TRUE(first_.isCurrent());
    EXPECT_FALSE(second_.isCurrent());
    // Nested into another queue, then back.
    second_.runSync([&] { EXPECT_FALSE(first_.isCurrent()); });
    EXPECT_TRUE(first_.isCurrent());
  });
  EXPECT_TRUE(ranInside);
  EXPECT_FALSE(first_.isCurrent());
  EXPECT_EQ(time_.clock().uptime(), 1000s);
}

TEST_F(ManualQueueTest, DestroyedQueueDropsItsPendingTasksOnly) {
  auto doomed = std::make_unique<ManualQueue>(time_);
  // Both doomed tasks hold a copy of this pointer, so the count falls back to 1 only once they are
  // destroyed, not merely skipped.
  auto captured = std::make_shared<int>(0);
  doomed->post([captured] { FAIL() << "a dropped task ran"; });
  doomed->postAfter(1h, [captured] { FAIL() << "a dropped task ran"; });
  first_.postAfter(1s, recorder("survivor"));
  ASSERT_EQ(time_.pendingCount(), 3u);

  doomed.reset();
  EXPECT_EQ(captured.use_count(), 1);  // the tasks and what they held are gone
  EXPECT_EQ(time_.pendingCount(), 1u);
  // Goes past the dropped task's one-hour deadline, so it would run and fail the test if it were
  // still scheduled.
  time_.advance(2h);
  ASSERT_EQ(runs_.size(), 1u);
  EXPECT_EQ(runs_[0].name, "survivor");
}

TEST_F(ManualQueueTest, TasksPostedFromOtherThreadsRunOnTheAdvancingThread) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 200;
  // Neither vector has a lock: the tasks that write to them run one after another inside
  // runUntilIdle(), after the posters have been joined.
  std::vector<std::vector<int>> seen(kThreads);
  std::vector<std::thread::id> runners;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Each poster stays with one queue, even numbers with first_ and odd ones with second_.
        queue(t % 2).post([&, t, i] {
          seen[t].push_back(i);
          runners.push_back(std::this_thread::get_id());
        });
      }
    });
  }
  for (auto& poster : posters) poster.join();
  EXPECT_EQ(time_.pendingCount(), std::size_t{kThreads * kPerThread});

  time_.runUntilIdle();
  for (int t = 0; t < kThreads; ++t) {
    // Stops the test before the loop below could index past the end. Only each poster's own order
    // is checked, since the threads may interleave freely.
    ASSERT_EQ(seen[t].size(), std::size_t{kPerThread});
    for (int i = 0; i < kPerThread; ++i) EXPECT_EQ(seen[t][i], i) << "poster " << t;
  }
  for (auto runner : runners) EXPECT_EQ(runner, std::this_thread::get_id());
}

}  // namespace
}  // namespace tovrane
