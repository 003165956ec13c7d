#include "base/network_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <utility>

namespace tovrane {
namespace {

using namespace std::chrono_literals;

TEST(NetworkThreadTest, IsCurrentOnlyOnItsOwnThread) {
  NetworkThread network("test.net");
  NetworkThread other("other.net");
  std::promise<std::pair<bool, bool>> seen;
  network.post([&] { seen.set_value({network.isCurrent(), other.isCurrent()}); });
  EXPECT_EQ(seen.get_future().get(), std::make_pair(true, false));
  EXPECT_FALSE(network.isCurrent());
}

TEST(NetworkThreadTest, StopRunsWhatWasPostedBeforeItAndDropsLaterPosts) {
  NetworkThread network("test.net");
  std::promise<void> release;
  auto released = release.get_future().share();
  std::promise<void> busy;
  network.post([&busy, released] {
    busy.set_value();
    released.wait();
  });
  busy.get_future().wait();
  // Queued behind the busy task, like a connection's cancel behind a read completion.
  std::atomic<int> ran{0};
  network.post([&] { ++ran; });
  network.post([&] { ++ran; });

  std::atomic<bool> stopping{false};
  std::thread stopper([&] {
    stopping = true;
    network.stop();
  });
  while (!stopping) std::this_thread::yield();
  std::this_thread::sleep_for(20ms);  // sequencing only: stop() has begun; nothing measures it
  release.set_value();
  stopper.join();
  EXPECT_EQ(ran, 2);

  auto held = std::make_shared<int>(0);
  network.post([held, &ran] { ++ran; });
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(held.use_count(), 1);  // dropped, not kept queued on a stopped thread
}

}  // namespace
}  // namespace tovrane
