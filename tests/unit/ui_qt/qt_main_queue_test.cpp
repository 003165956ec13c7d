/*
 * Checks the queue that carries work to the GUI thread, here the test's own thread. Other threads
 * post tasks, and these run once the test turns the event loop through processEventsUntil().
 */
#include "ui/qt/qt_main_queue.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <atomic>
#include <thread>
#include <vector>

#include "qt_test_app.h"

namespace tovrane {
namespace {

using namespace std::chrono_literals;

// Runs the GUI thread's events until done is set or two seconds pass.
void processEventsUntil(const std::atomic<bool>& done) {
  QElapsedTimer timer;
  timer.start();
  // A timeout ends the loop without a failure, so callers must check the outcome themselves.
  while (!done && timer.elapsed() < 2000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

class QtMainQueueTest : public ::testing::Test {
 protected:
  QApplication& app = test::qtTestApp();
  QtMainQueue queue;
};

TEST_F(QtMainQueueTest, TasksRunInOrderOnTheGuiThreadBetweenEvents) {
  std::vector<int> order;
  std::atomic<bool> done = false;
  bool wasCurrent = false;
  std::thread poster([&] {
    EXPECT_FALSE(queue.isCurrent());
    queue.post([&] { order.push_back(1); });
    queue.post([&] {
      order.push_back(2);
      wasCurrent = queue.isCurrent();
      done = true;
    });
  });
  poster.join();
  EXPECT_TRUE(order.empty());  // nothing runs before the GUI thread turns its loop
  processEventsUntil(done);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_TRUE(wasCurrent);
}

TEST_F(QtMainQueueTest, DelayedTasksWaitTheirDelayEvenWhenPostedFromAnotherThread) {
  std::atomic<bool> done = false;
  QElapsedTimer timer;
  timer.start();
  qint64 ranAfter = 0;
  // The posting thread is gone before the delay ends, so the wait can't depend on an event loop
  // there. The clock started before the post, so a correct delay can't measure under 60.
  std::thread([&] {
    queue.postAfter(60ms, [&] {
      ranAfter = timer.elapsed();
      done = true;
    });
  }).join();
  processEventsUntil(done);
  ASSERT_TRUE(done);
  EXPECT_GE(ranAfter, 60);
}

TEST_F(QtMainQueueTest, RunSyncFromAnotherThreadWaitsAndOnTheGuiThreadRunsInline) {
  bool inline_ = false;
  // This thread is the one that runs queued tasks, so queueing and waiting here would never
  // return.
  queue.runSync([&] { inline_ = true; });
  EXPECT_TRUE(inline_);

  std::atomic<bool> done = false;
  int value = 0;
  std::thread caller([&] {
    queue.runSync([&] { value = 7; });
    EXPECT_EQ(value, 7);
    done = true;
  });
  // Events must be processed before the join: the caller is blocked until this thread runs its
  // task, and joining first would deadlock.
  processEventsUntil(done);
  caller.join();
  EXPECT_TRUE(done);
}

}  // namespace
}  // namespace tovrane
