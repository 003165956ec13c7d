// The real program fits its stream to slow phones: a phone that acknowledges every frame 250 ms
// late drives the bitrate down step by step and then the picture size, which the decoder sees;
// a phone that stops acknowledging freezes the video of every watcher until it goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "screen_video_end_to_end.h"

namespace tovrane::test {
namespace {

using namespace std::chrono_literals;

constexpr int kInitialKbps = 3'500;
constexpr int kFloorKbps = 600;
constexpr int kCeilingKbps = 12'000;

TEST_F(ScreenVideoEndToEnd, ALateAcknowledgingPhoneLowersTheBitrateAndThenThePictureSize) {
  auto animated = animation();
  auto phone = watcher({"h264"});
  ASSERT_TRUE(phone);
  phone->setAckDelay(250ms);
  const auto atHalfSize = [&] {
    const auto& stats = phone->statistics();
    return !stats.empty() && stats.back().value("scale", 1.0) == 0.5;
  };
  ASSERT_TRUE(watchUntil({phone.get()}, atHalfSize, 60s)) << "the ladder reaches half size";
  // The capture takes the new size some time after the tick that chose it (longer on a busy
  // computer), and frames of the old size still come meanwhile: wait for the key frame that
  // opens the half size, then for frames after it.
  std::size_t checked = 0;
  std::optional<std::size_t> halfSizeStart;
  const auto halfSizeStarted = [&] {
    for (; checked < phone->frames().size(); ++checked) {
      const auto& frame = phone->frames()[checked];
      if (frame.output.keyFrame && keyFramePictureSize(frame, "h264") == std::pair{960, 540}) {
        halfSizeStart = checked;
        return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(watchUntil({phone.get()}, halfSizeStarted)) << "a half-size picture comes";
  ASSERT_TRUE(watchUntil({phone.get()}, [&] {
    return phone->frames().size() >= *halfSizeStart + 10;
  })) << "frames go on at half size";

  // Every second with a round trip over 180 ms lowers the rate the encoder had by x0.72; the
  // reported target is that before the floor.
  int rateKbps = kInitialKbps;
  int troubleSeconds = 0;
  double scale = 1.0;
  for (const auto& stats : phone->statistics()) {
    SCOPED_TRACE(stats.dump());
    const int target = stats.at("targetKbps").get<int>();
    if (stats.at("rttMs").get<int>() > 180 || stats.at("dropped").get<int>() > 2) {
      ++troubleSeconds;
      EXPECT_NEAR(target, rateKbps * 72 / 100, 1);
    }
    rateKbps = std::clamp(target, kFloorKbps, kCeilingKbps);
    const double next = stats.at("scale").get<double>();
    EXPECT_LE(next, scale) << "the picture only shrinks while the phone stays slow";
    scale = next;
  }
  EXPECT_GE(troubleSeconds, 7);
  EXPECT_EQ(phone->statistics().back().at("targetKbps"), 432) << "600,000 x 0.72 at the floor";

  // Full size, then three quarters, then half, each starting on a key frame.
  const auto probed = expectDecodes(phone->frames(), "h264");
  std::vector<std::pair<int, int>> sizes;
  for (std::size_t i = 0; i < probed.size(); ++i) {
    const std::pair size{probed[i].width, probed[i].height};
    if (!sizes.empty() && sizes.back() == size) continue;
    sizes.push_back(size);
    EXPECT_TRUE(probed[i].keyFrame) << "frame " << i << " opens a new size";
  }
  const std::vector<std::pair<int, int>> expected{{1920, 1080}, {1440, 810}, {960, 540}};
  EXPECT_EQ(sizes, expected);
}

TEST_F(ScreenVideoEndToEnd, APhoneThatStopsAcknowledgingFreezesEveryoneUntilItLeaves) {
  auto animated = animation();
  auto steady = watcher({"h264"});
  auto stalled = watcher({"h264"});
  ASSERT_TRUE(steady && stalled);
  ASSERT_TRUE(watchUntil({steady.get(), stalled.get()}, [&] {
    return steady->frames().size() >= 5 && stalled->frames().size() >= 5;
  }));
  stalled->setAckDelay(std::nullopt);
  ASSERT_TRUE(watchUntilQuiet({steady.get(), stalled.get()}, 2s))
      << "the gate closes for everybody once the stalled phone has its limit in flight";
  EXPECT_GT(steady->statistics().back().at("dropped").get<int>(), 2);

  const auto frozenAt = steady->frames().size();
  stalled->disconnect();
  const auto left = std::chrono::steady_clock::now();
  ASSERT_TRUE(watchUntil(
      {steady.get()}, [&] { return steady->frames().size() > frozenAt; }, 10s))
      << "the steady phone's video resumes once the stalled one has gone";
  const auto resumedAfter = std::chrono::steady_clock::now() - left;
  RecordProperty(
      "resume_ms",
      std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(resumedAfter).count()));
  ASSERT_TRUE(watchUntil({steady.get()}, [&] { return steady->frames().size() >= frozenAt + 5; }));
  expectDecodes(steady->frames(), "h264");
}

}  // namespace
}  // namespace tovrane::test
