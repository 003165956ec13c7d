// The real program streams HEVC while every core it may use is busy with another program: the
// changing picture keeps coming, a rate change made by the adaptation moves the live session (no
// key frame but the 3 s clock's and the still screen's) and no second carries more than twice
// the target; when the phone stops watching, the encoder's threads go.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "screen_video_end_to_end.h"
#include "support/busy_cores.h"

namespace tovrane::test {
namespace {

using namespace std::chrono_literals;

std::size_t threadCount(pid_t pid) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    ++count;
  }
  return count;
}

// True when `within` holds for the program's threads before the limit.
bool threadsSettle(pid_t pid, const std::function<bool(std::size_t)>& within) {
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < end) {
    if (within(threadCount(pid))) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

TEST_F(ScreenVideoEndToEnd, HevcKeepsComingOnABusyComputerAndARateChangeOpensNoSession) {
  const std::size_t idleThreads = threadCount(app_->pid());
  auto animated = animation();
  auto busy = busyCores();
  auto phone = watcher({"hevc"});
  ASSERT_TRUE(phone);
  ASSERT_TRUE(watchUntil(
      {phone.get()}, [&] { return phone->frames().size() >= 10; }, 60s))
      << "a changing picture comes on a busy computer";
  const std::size_t streamingThreads = threadCount(app_->pid());

  // Late acknowledgements until the adaptation has lowered the rate once, then prompt ones.
  phone->setAckDelay(250ms);
  const auto lowered = [&] {
    for (const auto& stats : phone->statistics()) {
      if (stats.at("targetKbps").get<int>() < 3'500) return true;
    }
    return false;
  };
  ASSERT_TRUE(watchUntil({phone.get()}, lowered, 60s)) << "the rate goes down";
  phone->setAckDelay(0ms);
  const auto seen = phone->frames().size();
  ASSERT_TRUE(watchUntil(
      {phone.get()}, [&] { return phone->frames().size() >= seen + 30; }, 60s))
      << "the picture keeps coming after the change";
  busy.clear();

  // Key frames come from the 3 s clock, from a still screen's re-encode (0.4 s without a new
  // frame; up to two frames captured meanwhile may go out before it) and from a new picture size
  // that the adaptation may choose on a busy computer (one asked for with the choice, while the
  // capture still has the old size, and one that opens the new size); a rate change adds none.
  const auto& frames = phone->frames();
  ASSERT_TRUE(frames.front().output.keyFrame);
  std::vector<std::size_t> keys;
  std::vector<std::pair<int, int>> sizes;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (!frames[i].output.keyFrame) continue;
    keys.push_back(i);
    sizes.push_back(keyFramePictureSize(frames[i], "hevc"));
  }
  const auto presented = [&](std::size_t j) { return frames[j].output.presentationMs; };
  for (std::size_t k = 1; k < keys.size(); ++k) {
    const std::size_t i = keys[k];
    const std::uint32_t sinceKey = presented(i) - presented(keys[k - 1]);
    const std::uint32_t sinceStill = presented(i) - presented(i >= 3 ? i - 3 : 0);
    const bool newSize =
        sizes[k] != sizes[k - 1] || (k + 1 < sizes.size() && sizes[k + 1] != sizes[k]);
    EXPECT_TRUE(sinceKey >= 3'000 || sinceStill >= 400 || newSize)
        << "frame " << i << " is a key frame " << sinceKey << " ms after the last one, "
        << sinceStill << " ms after the third frame before it, at the same size as the key frames "
        << "around it";
  }
  for (const auto& stats : phone->statistics()) {
    SCOPED_TRACE(stats.dump());
    // The one-second ceiling of twice the target, with the frames' own headers and cursor.
    EXPECT_LE(stats.at("sentKbps").get<int>(), 2 * stats.at("targetKbps").get<int>() + 100);
  }
  expectDecodes(frames, "hevc");

  ASSERT_TRUE(phone->send({{"type", "screenStop"}}));
  EXPECT_GT(streamingThreads, idleThreads);
  EXPECT_TRUE(threadsSettle(app_->pid(), [&](std::size_t now) { return now <= idleThreads; }))
      << "the encoder's threads end with the last watcher: " << threadCount(app_->pid())
      << " threads, " << idleThreads << " before the stream";
}

}  // namespace
}  // namespace tovrane::test
