#include "stream/picture_rate_control.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace tovrane {
namespace {

// A screen whose pictures cost `busyBytes` at quantiser 30 (key frames eight times that), and
// half as much for every 6 steps more, as an encoder's pictures roughly do.
struct ModelScreen {
  double busyBytes;
  std::int64_t bytesAt(int qp, bool key) const {
    return std::llround(busyBytes * (key ? 8 : 1) * std::exp2((30.0 - qp) / 6));
  }
};

// Feeds `seconds` of pictures at `fps` (a key frame every 3 s) and returns the bytes of each
// whole second.
struct PictureRun {
  PictureRateControl& rate;
  ModelScreen screen;
  std::int64_t nowMs = 0;
  std::int64_t lastKeyMs = -3000;

  std::vector<std::int64_t> seconds(int count, int fps) {
    std::vector<std::int64_t> perSecond;
    for (int s = 0; s < count; ++s) {
      std::int64_t bytes = 0;
      for (int f = 0; f < fps; ++f) {
        const bool key = nowMs - lastKeyMs >= 3000;
        if (key) lastKeyMs = nowMs;
        const auto picture = screen.bytesAt(rate.quantiserFor(nowMs, key), key);
        rate.encoded(picture, key);
        bytes += picture;
        nowMs += 1000 / fps;
      }
      perSecond.push_back(bytes);
    }
    return perSecond;
  }
};

TEST(PictureRateControlTest, EverySecondFollowsTheTargetAcrossChangesAndNeverCarriesTwiceIt) {
  struct Case {
    int fps;
    double busyBytes;
    std::vector<int> rates;
  };
  const std::vector<Case> cases{
      {30, 20'000, {3'500'000, 1'000'000, 6'000'000, 600'000, 12'000'000}},
      {60, 5'000, {2'000'000, 8'000'000, 2'520'000}},
      {30, 8'000, {600'000, 1'500'000}},
  };
  for (const auto& c : cases) {
    PictureRateControl rate(c.rates.front(), c.fps);
    PictureRun run{rate, ModelScreen{c.busyBytes}};
    for (const int target : c.rates) {
      SCOPED_TRACE(std::to_string(c.fps) + " fps at " + std::to_string(target));
      rate.setBitrate(target);
      const auto seconds = run.seconds(6, c.fps);
      const double targetBytes = target / 8.0;
      for (std::size_t s = 0; s < seconds.size(); ++s) {
        EXPECT_LE(seconds[s], 2 * targetBytes) << "second " << s;
      }
      // From the third second on, the 3 s key frame included.
      const double average = (seconds[2] + seconds[3] + seconds[4]) / 3.0;
      EXPECT_NEAR(average, targetBytes, targetBytes * 0.2);
    }
  }
}

TEST(PictureRateControlTest, FewerPicturesThanExpectedGetTheirSecondAndNoMore) {
  PictureRateControl rate(3'000'000, 30);
  PictureRun run{rate, ModelScreen{20'000}};
  const auto seconds = run.seconds(8, 5);
  for (std::size_t s = 2; s < seconds.size(); ++s) {
    EXPECT_LE(seconds[s], 2 * 3'000'000 / 8) << "second " << s;
    EXPECT_GE(seconds[s], 3'000'000 / 8 / 4) << "second " << s;
  }
}

TEST(PictureRateControlTest, ABusyPictureAfterSmallChangesTakesAtMostFourShares) {
  constexpr int kBitrate = 3'000'000;
  constexpr double kShare = kBitrate / 8.0 / 30;
  PictureRateControl rate(kBitrate, 30);
  const ModelScreen screen{20'000};
  PictureRun run{rate, screen};
  run.seconds(2, 30);
  // A blinking cursor for two seconds: tiny pictures, whatever the quantiser.
  for (int i = 0; i < 60; ++i) {
    run.nowMs += 33;
    rate.quantiserFor(run.nowMs, false);
    rate.encoded(40, false);
  }
  run.nowMs += 33;
  const auto busy = screen.bytesAt(rate.quantiserFor(run.nowMs, false), false);
  // Quantisers are whole numbers: up to half a step over.
  EXPECT_LE(busy, 4 * kShare * std::exp2(0.5 / 6));
}

}  // namespace
}  // namespace tovrane
