#include "base/serial_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace tovrane {
namespace {

using namespace std::chrono_literals;

// Long enough that only a hung queue reaches it; tests never measure durations.
constexpr auto kGenerous = 30s;

// Names recorded from any thread, with a wait for how many have arrived.
class Log {
 public:
  void add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
    grew_.notify_all();
  }
  bool waitForSize(std::size_t size) {
    std::unique_lock lock(mutex_);
    return grew_.wait_for(lock, kGenerous, [&] { return entries_.size() >= size; });
  }
  std::vector<std::string> entries() {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable grew_;
  std::vector<std::string> entries_;
};

// True once everything posted to `queue` before the call has run.
bool drained(TaskQueue& queue) {
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  queue.post([done] { done->set_value(); });
  return finished.wait_for(kGenerous) == std::future_status::ready;
}

bool arrived(std::future<void>& future) {
  return future.wait_for(kGenerous) == std::future_status::ready;
}

// Tasks that must never run: counts runs, and holds a reference so dropping them shows.
class DropProbe {
 public:
  Task task() {
    return [held = held_, this] { ++ran_; };
  }
  bool allDropped() const { return ran_ == 0 && held_.use_count() == 1; }

 private:
  std::atomic<int> ran_{0};
  std::shared_ptr<int> held_ = std::make_shared<int>(0);
};

// A task that keeps its thread busy until released, for checking what waits for it.
class HeldTask {
 public:
  // `beforeFinishing` runs once released, still inside the task.
  Task task(Task beforeFinishing = [] {}) {
    return [this, beforeFinishing] {
      started_.set_value();
      released_.wait();
      beforeFinishing();
      finished_ = true;
    };
  }
  bool waitUntilStarted() { return arrived(startedFuture_); }
  // Calls `blocker` on another thread, releases the task once `blocker` is (almost certainly)
  // waiting for it, and tells whether the task had finished by the time `blocker` returned.
  bool finishedBefore(const std::function<void()>& blocker) {
    std::atomic<bool> entered{false};
    bool finishedFirst = false;
    std::thread caller([&] {
      entered = true;
      blocker();
      finishedFirst = finished_;
    });
    while (!entered) std::this_thread::yield();
    std::this_thread::sleep_for(20ms);  // sequencing only; nothing measures it
    release_.set_value();
    caller.join();
    return finishedFirst;
  }

 private:
  std::promise<void> started_, release_;
  std::future<void> startedFuture_ = started_.get_future();
  std::shared_future<void> released_ = release_.get_future().share();
  std::atomic<bool> finished_{false};
};

enum class QueueKind { OwnThread, PoolStrand };

class SerialQueueTest : public testing::TestWithParam<QueueKind> {
 protected:
  std::unique_ptr<SerialQueue> makeQueue(std::string label) {
    if (GetParam() == QueueKind::OwnThread) return std::make_unique<SerialQueue>(label);
    return std::make_unique<SerialQueue>(label, pool_);
  }

  WorkerPool pool_{4};
};

TEST_P(SerialQueueTest, RunsPostsInPostingOrder) {
  auto queue = makeQueue("order");
  std::vector<int> seen;  // touched only on the queue until drained
  for (int i = 0; i < 1000; ++i) queue->post([&seen, i] { seen.push_back(i); });
  ASSERT_TRUE(drained(*queue));
  std::vector<int> expected(1000);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(queue->label(), "order");
}

TEST_P(SerialQueueTest, RunsDelayedTasksByDueTimeAndDueOnesWithPlainPosts) {
  auto queue = makeQueue("delays");
  Log log;
  const auto record = [&log](std::string name) { return [&log, name] { log.add(name); }; };
  queue->postAfter(150ms, record("late"));
  queue->postAfter(50ms, record("early"));
  queue->post(record("posted"));
  queue->postAfter(100ms, record("middle"));
  queue->postAfter(0ns, record("zero-delay"));
  queue->postAfter(-1s, record("negative-delay"));
  ASSERT_TRUE(log.waitForSize(6));
  // A stalled test thread may let "early" fall due before the plain posts are made, so only the
  // order within each group is certain: plain posts (and non-positive delays) in posting order,
  // delayed ones by due time.
  const auto entries = log.entries();
  const auto inOrderOf = [&entries](const std::vector<std::string>& names) {
    std::vector<std::string> kept;
    for (const auto& entry : entries) {
      if (std::find(names.begin(), names.end(), entry) != names.end()) kept.push_back(entry);
    }
    return kept;
  };
  const std::vector<std::string> plain{"posted", "zero-delay", "negative-delay"};
  const std::vector<std::string> delayed{"early", "middle", "late"};
  EXPECT_EQ(inOrderOf(plain), plain);
  EXPECT_EQ(inOrderOf(delayed), delayed);
}

TEST_P(SerialQueueTest, AnEarlierDeadlineWakesAQueueWaitingForALaterOne) {
  auto queue = makeQueue("deadlines");
  DropProbe notYetDue;
  std::promise<void> ran;
  auto ranFuture = ran.get_future();
  queue->postAfter(1h, notYetDue.task());
  // Let the queue settle into waiting for the hour before the shorter delay arrives.
  ASSERT_TRUE(drained(*queue));
  queue->postAfter(10ms, [&ran] { ran.set_value(); });
  EXPECT_TRUE(arrived(ranFuture));
  queue.reset();
  EXPECT_TRUE(notYetDue.allDropped());
}

TEST_P(SerialQueueTest, RunSyncFromAnotherThreadRunsAfterEarlierPostsAndWaits) {
  auto queue = makeQueue("sync");
  std::vector<int> seen;
  for (int i = 0; i < 100; ++i) queue->post([&seen, i] { seen.push_back(i); });
  std::size_t seenBySync = 0;
  bool wasCurrent = false;
  std::thread::id runner;
  queue->runSync([&] {
    seenBySync = seen.size();
    wasCurrent = queue->isCurrent();
    runner = std::this_thread::get_id();
  });
  EXPECT_EQ(seenBySync, 100u);
  EXPECT_TRUE(wasCurrent);
  EXPECT_NE(runner, std::this_thread::get_id());
}

TEST_P(SerialQueueTest, RunSyncFromItsOwnTaskRunsInline) {
  auto queue = makeQueue("inline");
  std::vector<std::string> steps;
  queue->post([&] {
    steps.push_back("before");
    queue->runSync([&] { steps.push_back("inline"); });
    steps.push_back("after");
  });
  ASSERT_TRUE(drained(*queue));
  EXPECT_EQ(steps, (std::vector<std::string>{"before", "inline", "after"}));
}

TEST_P(SerialQueueTest, IsCurrentOnlyInsideItsOwnTasks) {
  auto queue = makeQueue("mine");
  auto other = makeQueue("other");
  bool mineInMine = false, otherInMine = true, mineInOther = true;
  queue->post([&] {
    mineInMine = queue->isCurrent();
    otherInMine = other->isCurrent();
  });
  other->post([&] { mineInOther = queue->isCurrent(); });
  ASSERT_TRUE(drained(*queue));
  ASSERT_TRUE(drained(*other));
  EXPECT_TRUE(mineInMine);
  EXPECT_FALSE(otherInMine);
  EXPECT_FALSE(mineInOther);
  EXPECT_FALSE(queue->isCurrent());
}

TEST_P(SerialQueueTest, DestructionWaitsForTheRunningTaskAndDropsTheRest) {
  auto queue = makeQueue("doomed");
  SerialQueue* const raw = queue.get();
  HeldTask held;
  DropProbe dropped;
  // Posted while the destructor waits for the running task: must be dropped quietly.
  queue->post(held.task([&] { raw->post(dropped.task()); }));
  for (int i = 0; i < 10; ++i) queue->post(dropped.task());
  queue->postAfter(1h, dropped.task());
  ASSERT_TRUE(held.waitUntilStarted());

  EXPECT_TRUE(held.finishedBefore([&] { queue.reset(); }));
  EXPECT_TRUE(dropped.allDropped());  // the delayed task included, without waiting an hour
}

TEST_P(SerialQueueTest, DrainAndStopRunsTheQueuedTasksAndDropsEverythingPostedFromThenOn) {
  auto queue = makeQueue("draining");
  SerialQueue* const raw = queue.get();
  HeldTask held;
  Log log;
  DropProbe dropped;
  // Posted by the running task while the queue drains: too late.
  queue->post(held.task([&] { raw->post(dropped.task()); }));
  for (int i = 0; i < 3; ++i) queue->post([&log, i] { log.add(std::to_string(i)); });
  queue->postAfter(1h, dropped.task());
  ASSERT_TRUE(held.waitUntilStarted());

  EXPECT_TRUE(held.finishedBefore([&] { queue->drainAndStop(kGenerous); }));
  EXPECT_EQ(log.entries(), (std::vector<std::string>{"0", "1", "2"}));
  queue->post(dropped.task());
  EXPECT_TRUE(dropped.allDropped());  // the delayed task included, without waiting an hour
}

TEST_P(SerialQueueTest, DrainAndStopPastItsLimitDropsWhatIsLeft) {
  auto queue = makeQueue("slow to drain");
  HeldTask held;
  DropProbe dropped;
  queue->post(held.task());
  for (int i = 0; i < 3; ++i) queue->post(dropped.task());
  ASSERT_TRUE(held.waitUntilStarted());

  // The running task is still waited for; the ones behind it are not run.
  EXPECT_TRUE(held.finishedBefore([&] { queue->drainAndStop(0ns); }));
  EXPECT_TRUE(dropped.allDropped());
}

TEST_P(SerialQueueTest, ATaskMayDestroyItsOwnQueue) {
  auto queue = makeQueue("self-destroying");
  std::promise<void> go, done;
  auto goFuture = go.get_future().share();
  auto doneFuture = done.get_future();
  DropProbe dropped;
  queue->post([goFuture] { goFuture.wait(); });
  queue->post([&] {
    queue.reset();
    done.set_value();
  });
  queue->post(dropped.task());
  go.set_value();

  ASSERT_TRUE(arrived(doneFuture));
  EXPECT_TRUE(dropped.allDropped());
}

TEST_P(SerialQueueTest, PostOrRunIfIdleRunsOnTheCallerOnlyWhenAQueueWithItsOwnThreadIsIdle) {
  const bool runsHere = GetParam() == QueueKind::OwnThread;
  auto queue = makeQueue("idle or not");
  std::thread::id ranOn;
  bool wasCurrent = false;
  queue->postOrRunIfIdle([&] {
    ranOn = std::this_thread::get_id();
    wasCurrent = queue->isCurrent();
  });
  ASSERT_TRUE(drained(*queue));
  EXPECT_EQ(ranOn == std::this_thread::get_id(), runsHere);
  EXPECT_TRUE(wasCurrent);

  // Busy: it waits its turn on the queue's thread instead.
  HeldTask held;
  Log log;
  queue->post(held.task([&] { log.add("held"); }));
  ASSERT_TRUE(held.waitUntilStarted());
  queue->postOrRunIfIdle([&] {
    ranOn = std::this_thread::get_id();
    log.add("behind it");
  });
  EXPECT_TRUE(log.entries().empty());
  EXPECT_TRUE(held.finishedBefore([&] { ASSERT_TRUE(log.waitForSize(2)); }));
  EXPECT_EQ(log.entries(), (std::vector<std::string>{"held", "behind it"}));
  EXPECT_NE(ranOn, std::this_thread::get_id());
}

TEST_P(SerialQueueTest, WhatFallsDueDuringATaskRunOnTheCallerRunsAfterIt) {
  auto queue = makeQueue("run here");
  Log log;
  // The first deadline passes while the queue's thread waits for it and the task below runs
  // elsewhere; the second is given by that task itself.
  std::thread::id ranOn;
  queue->postAfter(20ms, [&] { log.add("due before"); });
  queue->postOrRunIfIdle([&] {
    ranOn = std::this_thread::get_id();
    queue->postAfter(5ms, [&] { log.add("due during"); });
    std::this_thread::sleep_for(200ms);  // sequencing only; nothing measures it
    log.add("ran here");
  });
  // Nothing but the end of the task tells the queue's thread to go on.
  ASSERT_TRUE(log.waitForSize(3));
  // (A caller that took over 20 ms to get here found the first task due, and posted instead.)
  if (ranOn == std::this_thread::get_id()) {
    EXPECT_EQ(log.entries().front(), "ran here");
  }
}

TEST_P(SerialQueueTest, DestructionWaitsForATaskRunOnTheCaller) {
  auto queue = makeQueue("run here, then destroyed");
  HeldTask held;
  std::thread caller([&] { queue->postOrRunIfIdle(held.task()); });
  ASSERT_TRUE(held.waitUntilStarted());
  EXPECT_TRUE(held.finishedBefore([&] { queue.reset(); }));
  caller.join();
}

TEST_P(SerialQueueTest, ConcurrentPostersNeverMakeAQueueRunTwoTasksAtOnce) {
  constexpr int kQueues = 3;
  constexpr int kPosters = 8;
  constexpr int kPerPoster = 500;
  struct Checked {
    std::unique_ptr<SerialQueue> queue;
    std::atomic<bool> busy{false};
    std::atomic<int> overlaps{0};
    std::vector<int> lastFromPoster = std::vector<int>(kPosters, -1);  // touched on the queue
    int outOfOrder = 0;
    int ran = 0;
  };
  std::vector<Checked> checked(kQueues);
  for (int q = 0; q < kQueues; ++q) checked[q].queue = makeQueue("serial-" + std::to_string(q));

  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&, p] {
      for (int i = 0; i < kPerPoster; ++i) {
        auto& target = checked[(p + i) % kQueues];
        Task task = [&target, p, i] {
          if (target.busy.exchange(true)) ++target.overlaps;
          if (target.lastFromPoster[p] >= i) ++target.outOfOrder;
          target.lastFromPoster[p] = i;
          ++target.ran;
          std::this_thread::yield();  // widens the window a second runner would need
          target.busy = false;
        };
        // Half the posters run their tasks themselves whenever the queue is idle.
        if (p % 2 == 0) {
          target.queue->post(std::move(task));
        } else {
          target.queue->postOrRunIfIdle(std::move(task));
        }
      }
    });
  }
  for (auto& poster : posters) poster.join();

  int total = 0;
  for (auto& c : checked) {
    ASSERT_TRUE(drained(*c.queue));
    EXPECT_EQ(c.overlaps, 0) << c.queue->label();
    EXPECT_EQ(c.outOfOrder, 0) << c.queue->label();
    total += c.ran;
  }
  EXPECT_EQ(total, kPosters * kPerPoster);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SerialQueueTest,
                         testing::Values(QueueKind::OwnThread, QueueKind::PoolStrand),
                         [](const auto& info) {
                           return info.param == QueueKind::OwnThread ? "OwnThread" : "PoolStrand";
                         });

TEST(WorkerPoolTest, GlobalTasksRunConcurrently) {
  WorkerPool pool(2);
  std::promise<void> firstArrived, secondArrived, bothDone;
  auto firstFuture = firstArrived.get_future().share();
  auto secondFuture = secondArrived.get_future().share();
  auto bothDoneFuture = bothDone.get_future();
  std::atomic<int> sawTheOther{0}, finished{0};
  const auto meet = [&](std::promise<void>& mine, std::shared_future<void> theirs) {
    return [&, theirs] {
      mine.set_value();
      if (theirs.wait_for(kGenerous) == std::future_status::ready) ++sawTheOther;
      if (++finished == 2) bothDone.set_value();
    };
  };
  pool.post(meet(firstArrived, secondFuture));
  pool.post(meet(secondArrived, firstFuture));
  ASSERT_TRUE(arrived(bothDoneFuture));
  EXPECT_EQ(sawTheOther, 2);
}

TEST(WorkerPoolTest, StopWaitsForRunningTasksAndDropsQueuedAndLaterOnes) {
  WorkerPool pool(1);
  SerialQueue strand("strand", pool);
  HeldTask held;
  DropProbe dropped;
  pool.post(held.task());
  ASSERT_TRUE(held.waitUntilStarted());
  pool.post(dropped.task());
  strand.post(dropped.task());
  // A runSync caller stuck behind the busy pool must be let go, not left waiting forever.
  std::thread syncCaller([&] { strand.runSync(dropped.task()); });

  EXPECT_TRUE(held.finishedBefore([&] { pool.stop(); }));
  syncCaller.join();
  EXPECT_TRUE(dropped.allDropped());

  pool.post(dropped.task());
  strand.post(dropped.task());
  strand.postAfter(1ms, dropped.task());
  strand.runSync(dropped.task());
  pool.stop();  // a second stop is harmless
  EXPECT_TRUE(dropped.allDropped());
}

TEST(SerialQueueDeathTest, RunSyncOntoAStrandFromAPoolThreadIsRefusedInDebugBuilds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Release builds run it: with an idle second thread it happens not to deadlock.
  EXPECT_DEBUG_DEATH(
      {
        WorkerPool pool(2);
        SerialQueue first("first", pool);
        SerialQueue second("second", pool);
        first.runSync([&] { second.runSync([] {}); });
      },
      "deadlock");
}

}  // namespace
}  // namespace tovrane
