/*
 * Checks that AsioMainQueue runs its tasks on the thread that calls run(), that stop() works from
 * a task, from another thread and ahead of run(), and that destroying the queue drops what is
 * still waiting. Tests that could hang in run() arm the fixture's watchdog first and afterwards
 * check that it did not fire.
 */
#include "base/asio_main_queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tovrane {
namespace {

using namespace std::chrono_literals;

class AsioMainQueueTest : public testing::Test {
 protected:
  // Ends a run() that would otherwise hang, so a broken stop() fails the test instead.
  void armWatchdog() {
    queue_.postAfter(30s, [this] {
      watchdogFired_ = true;
      queue_.stop();
    });
  }

  AsioMainQueue queue_;
  bool watchdogFired_ = false;
};

TEST_F(AsioMainQueueTest, RunsTasksOnTheCallingThreadUntilATaskStopsIt) {
  armWatchdog();
  std::vector<std::string> steps;
  std::vector<std::thread::id> threads;
  const auto record = [&](std::string name) {
    steps.push_back(name);
    threads.push_back(std::this_thread::get_id());
    EXPECT_TRUE(queue_.isCurrent()) << name;
  };
  // Posted first but due last, so the expected order shows that the delay counts and not the order
  // of posting.
  queue_.postAfter(20ms, [&] {
    record("delayed");
    queue_.stop();
  });
  queue_.post([&] { record("posted"); });
  // runSync from a task has to run its function in place: waiting for the queue would block the
  // very thread that serves it.
  queue_.post([&] { queue_.runSync([&] { record("inline"); }); });
  EXPECT_FALSE(queue_.isCurrent());

  queue_.run();
  EXPECT_FALSE(watchdogFired_);
  EXPECT_EQ(steps, (std::vector<std::string>{"posted", "inline", "delayed"}));
  for (auto thread : threads) EXPECT_EQ(thread, std::this_thread::get_id());
}

TEST_F(AsioMainQueueTest, AnotherThreadCanRunSyncAndStopIt) {
  armWatchdog();
  std::thread::id ranOn;
  std::thread other([&] {
    queue_.runSync([&] { ranOn = std::this_thread::get_id(); });
    // Stopping right after runSync also checks that it waits: had it returned early, run() could
    // end with ranOn still unset.
    queue_.stop();
  });
  queue_.run();
  other.join();
  EXPECT_FALSE(watchdogFired_);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(AsioMainQueueTest, StopBeforeRunReturnsAtOnceAndTasksWaitForTheNextRun) {
  bool ran = false;
  queue_.post([&] { ran = true; });
  // The next run() uses up this stop, and the task posted before it stays queued for the run after
  // that.
  queue_.stop();
  queue_.run();
  EXPECT_FALSE(ran);

  armWatchdog();
  queue_.post([&] { queue_.stop(); });
  queue_.run();
  EXPECT_TRUE(ran);
  EXPECT_FALSE(watchdogFired_);
}

TEST(AsioMainQueueDestructionTest, DropsTasksThatNeverRan) {
  auto captured = std::make_shared<int>(0);
  bool ran = false;
  {
    AsioMainQueue queue;
    queue.post([captured, &ran] { ran = true; });
    queue.postAfter(1h, [captured, &ran] { ran = true; });
  }
  EXPECT_FALSE(ran);
  // Both tasks held a copy, so a count of 1 means that they were destroyed and not just skipped.
  EXPECT_EQ(captured.use_count(), 1);
}

}  // namespace
}  // namespace tovrane
