// A bitrate change on a running encoder, on generated frames: x264 moves the live session's rate
// (no new session, no key frame) and its output follows each step down within a second or two;
// x265 cannot move it, so its next frame opens a new session that starts with a key frame, and
// the stream across the change still decodes.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <vector>

#include "support/synchronous_encoder.h"
#include "support/test_dirs.h"
#include "support/video_stream_check.h"

namespace tovrane {
namespace {

using namespace std::chrono_literals;
using Codec = ScreenVideoEncoder::Codec;

constexpr int kFps = 30;
constexpr std::chrono::milliseconds kFrameInterval{1000 / kFps};

TEST(LiveBitrateTest, X264FollowsEachStepDownWithinTwoSeconds) {
  test::SynchronousEncoder encoder(Codec::h264, kFps);
  test::NoisyScreen screen(640, 360);
  // Steps 2.5 s apart, so no change meets the 3 s key-frame clock.
  constexpr int kStepFrames = kFps * 5 / 2;
  constexpr double kTolerance = 0.2;
  int bitrate = ScreenVideoEncoder::kInitialBitrate;
  std::chrono::milliseconds time{0};
  for (int step = 0; step < 5; ++step) {
    SCOPED_TRACE("step to " + std::to_string(bitrate));
    std::vector<ScreenVideoEncoder::Output> frames;
    for (int i = 0; i < kStepFrames; ++i) {
      frames.push_back(encoder.encode(screen.next(), time));
      time += kFrameInterval;
    }
    if (step > 0) {
      EXPECT_FALSE(frames.front().keyFrame) << "the live session took the rate";
    }
    // The second second after the change.
    std::size_t bytes = 0;
    for (int i = kFps; i < 2 * kFps; ++i) bytes += frames[i].avcc.size();
    const double bitsPerSecond = bytes * 8.0;
    EXPECT_GT(bitsPerSecond, bitrate * (1 - kTolerance));
    EXPECT_LT(bitsPerSecond, bitrate * (1 + kTolerance));
    bitrate = bitrate * 72 / 100;
    encoder.setBitrate(bitrate);
  }
  EXPECT_TRUE(encoder.failures().empty()) << encoder.failures().front();
}

TEST(LiveBitrateTest, X265StartsANewSessionWithAKeyFrameThatStillDecodes) {
  test::SynchronousEncoder encoder(Codec::hevc, kFps);
  test::NoisyScreen screen(640, 360);
  std::vector<ScreenVideoEncoder::Output> frames;
  std::chrono::milliseconds time{0};
  for (int i = 0; i < 30; ++i) {
    if (i == 15) encoder.setBitrate(ScreenVideoEncoder::kInitialBitrate * 72 / 100);
    frames.push_back(encoder.encode(screen.next(), time));
    time += kFrameInterval;
  }
  ASSERT_TRUE(encoder.failures().empty()) << encoder.failures().front();
  ASSERT_EQ(frames.size(), 30u);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frames[i].keyFrame, i == 0 || i == 15);
    EXPECT_EQ(frames[i].vps.empty(), !frames[i].keyFrame);
  }

  test::TempDir dir;
  const auto stream = dir / "screen.hevc";
  std::ofstream(stream, std::ios::binary) << test::annexB(frames);
  const auto error = test::ffmpegDecodeError(stream, "hevc");
  EXPECT_FALSE(error) << *error;
  EXPECT_EQ(test::ffprobeFrames(stream, "hevc").size(), frames.size());
}

}  // namespace
}  // namespace tovrane
