// A bitrate change on a running encoder, on generated frames: x264 and x265 move the live
// session's rate (no new session, no key frame), the output follows each step down and up within
// a second or two, and the stream across the changes still decodes.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <utility>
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

TEST(LiveBitrateTest, EachCodecFollowsEachStepInItsLiveSessionWithinTwoSeconds) {
  for (const auto& [codec, format] :
       {std::pair{Codec::h264, "h264"}, std::pair{Codec::hevc, "hevc"}}) {
    SCOPED_TRACE(format);
    test::SynchronousEncoder encoder(codec, kFps);
    test::NoisyScreen screen(640, 360);
    // Steps 2.5 s apart, so no change meets the 3 s key-frame clock.
    constexpr int kStepFrames = kFps * 5 / 2;
    constexpr double kTolerance = 0.2;
    int bitrate = ScreenVideoEncoder::kInitialBitrate;
    std::chrono::milliseconds time{0};
    std::vector<ScreenVideoEncoder::Output> stream;
    for (int step = 0; step < 5; ++step) {
      SCOPED_TRACE("step to " + std::to_string(bitrate));
      std::vector<ScreenVideoEncoder::Output> frames;
      for (int i = 0; i < kStepFrames; ++i) {
        frames.push_back(encoder.encode(screen.next(), time));
        time += kFrameInterval;
      }
      // The second second after the change.
      std::size_t bytes = 0;
      for (int i = kFps; i < 2 * kFps; ++i) bytes += frames[i].avcc.size();
      const double bitsPerSecond = bytes * 8.0;
      EXPECT_GT(bitsPerSecond, bitrate * (1 - kTolerance));
      EXPECT_LT(bitsPerSecond, bitrate * (1 + kTolerance));
      stream.insert(stream.end(), frames.begin(), frames.end());
      bitrate = step % 2 == 0 ? bitrate * 72 / 100 : bitrate * 150 / 100;
      encoder.setBitrate(bitrate);
    }
    ASSERT_TRUE(encoder.failures().empty()) << encoder.failures().front();
    // Key frames only where the 3 s clock puts them: a new rate is no new session.
    std::chrono::milliseconds lastKey{-3'000};
    for (std::size_t i = 0; i < stream.size(); ++i) {
      const auto presented = kFrameInterval * static_cast<int>(i);
      const bool due = presented - lastKey >= 3s;
      if (due) lastKey = presented;
      EXPECT_EQ(stream[i].keyFrame, due) << "frame " << i;
    }
    test::TempDir dir;
    const auto file = dir / "screen.bin";
    std::ofstream(file, std::ios::binary) << test::annexB(stream);
    const auto error = test::ffmpegDecodeError(file, format);
    EXPECT_FALSE(error) << *error;
    EXPECT_EQ(test::ffprobeFrames(file, format).size(), stream.size());
  }
}

}  // namespace
}  // namespace tovrane
