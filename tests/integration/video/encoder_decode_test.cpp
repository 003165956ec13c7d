// Our x264 and x265 sessions against independent decoders: every frame we make decodes without
// error, the decoders see key frames exactly where we flag them, and the colour signalling is
// BT.709 video range.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <vector>

#include "stream/software_screen_video_encoder.h"
#include "support/run_program.h"
#include "support/test_dirs.h"
#include "support/video_stream_check.h"

namespace tovrane {
namespace {

using namespace std::chrono_literals;
using Codec = ScreenVideoEncoder::Codec;

// Runs 40 generated pictures through the software encoder, once per codec, and checks the result
// with outside decoders. A fixture helper feeds the encoder and gathers its outputs, which arrive
// by callback under a mutex. The test first checks the flags and parameter sets on those outputs,
// then writes them as one Annex B file, so that the decoders' view of the same frames can be
// compared with ours.
constexpr int kWidth = 640;
constexpr int kHeight = 360;

// A gradient with a moving square, so P-frames carry motion.
PixelBuffer syntheticPicture(int frame) {
  auto pixels = std::make_shared<std::vector<std::uint8_t>>(PixelBuffer::byteSize(kWidth, kHeight));
  auto& p = *pixels;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // The square moves 8 pixels a frame: x 0 to 63 in frame 0, 312 to 375 in frame 39, so it
      // stays inside the picture for all 40 frames.
      const bool square = x >= frame * 8 && x < frame * 8 + 64 && y >= 100 && y < 164;
      p[y * kWidth + x] = static_cast<std::uint8_t>(square ? 235 : 16 + (x + y) % 200);
    }
  }
  const std::size_t luma = kWidth * kHeight;
  // The chroma follows the luma in the same buffer and takes half as many bytes, 115200 after
  // 230400. Its value changes with the frame, from 96 to 135 over 40 frames.
  for (std::size_t i = 0; i < luma / 2; ++i) p[luma + i] = static_cast<std::uint8_t>(96 + frame);
  return PixelBuffer{.width = kWidth, .height = kHeight, .pixels = std::move(pixels)};
}

class EncoderDecodeTest : public ::testing::TestWithParam<Codec> {
 protected:
  // Encodes the frames one at a time (each waits for its output), with a key-frame request at
  // frame 20 and a 3.5 s pause in the presentation times before frame 30.
  std::vector<ScreenVideoEncoder::Output> encodeFrames(int count) {
    SoftwareScreenVideoEncoder encoder;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ScreenVideoEncoder::Output> outputs;
    std::vector<std::string> failures;
    encoder.setOnOutput([&](const ScreenVideoEncoder::Output& output) {
      std::lock_guard lock(mutex);
      outputs.push_back(output);
      changed.notify_all();
    });
    encoder.setOnFailure([&](const std::string& failure) {
      std::lock_guard lock(mutex);
      failures.push_back(failure);
      changed.notify_all();
    });
    encoder.replaceCodec(GetParam());
    for (int frame = 0; frame < count; ++frame) {
      if (frame == 20) encoder.requestKeyFrame();
      // Frame 29 is presented at 957 ms and frame 30 at 4490 ms, which is 3830 ms after the key
      // frame requested at frame 20.
      const auto pts = std::chrono::milliseconds(frame * 33 + (frame >= 30 ? 3'500 : 0));
      encoder.encode(syntheticPicture(frame), pts);
      // Locked only after encode returns, because the callbacks take the same mutex. A failure
      // counts like an output, so a failed frame ends the wait at once instead of using up the 20
      // s.
      std::unique_lock lock(mutex);
      EXPECT_TRUE(changed.wait_for(lock, 20s, [&] {
        return outputs.size() + failures.size() == static_cast<std::size_t>(frame + 1);
      }));
    }
    // Must come before the unlocked reads of failures and outputs below, and before the locals
    // captured by the callbacks go away.
    encoder.stop();
    EXPECT_TRUE(failures.empty()) << failures.front();
    return outputs;
  }
};

TEST_P(EncoderDecodeTest, FramesDecodeWithOurKeyFlagsAndBt709VideoRange) {
  const bool hevc = GetParam() == Codec::hevc;
  const auto outputs = encodeFrames(40);
  // Fatal, since the fixed indexes up to 30 below need all the frames.
  ASSERT_EQ(outputs.size(), 40u);
  std::vector<bool> ours;
  for (const auto& output : outputs) {
    EXPECT_EQ(output.hevc, hevc);
    ours.push_back(output.keyFrame);
    EXPECT_EQ(output.sps.empty(), !output.keyFrame);
    EXPECT_EQ(output.vps.empty(), !(output.keyFrame && hevc));
  }
  EXPECT_TRUE(ours[0]);
  EXPECT_FALSE(ours[1]);
  EXPECT_TRUE(ours[20]);
  EXPECT_TRUE(ours[30]) << "3.5 s after the last key frame";
  EXPECT_EQ(std::count(ours.begin(), ours.end(), true), 3);

  test::TempDir dir;
  const auto stream = dir / (hevc ? "screen.hevc" : "screen.h264");
  // The temporary stream closes at the end of this statement, so the file is complete before a
  // decoder opens it.
  std::ofstream(stream, std::ios::binary) << test::annexB(outputs);
  const std::string format = hevc ? "hevc" : "h264";
  const auto error = test::ffmpegDecodeError(stream, format);
  EXPECT_FALSE(error) << *error;
  const auto probed = test::ffprobeFrames(stream, format);
  ASSERT_EQ(probed.size(), outputs.size());
  for (std::size_t i = 0; i < probed.size(); ++i) {
    SCOPED_TRACE(i);
    // Matched by position, which holds only while frames leave the encoder in presentation order.
    EXPECT_EQ(probed[i].keyFrame, ours[i]);
    EXPECT_EQ(probed[i].colorSpace, "bt709");
    EXPECT_EQ(probed[i].colorRange, "tv");
  }

  if (hevc) {
    // A decoder that shares no code with FFmpeg.
    const auto decoded = dir / "decoded.yuv";
    const auto result =
        test::runProgram({"libde265-dec265", "-q", "-o", decoded.string(), stream.string()}, 60s);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // 40 pictures of 345600 bytes make 13824000, so a dropped picture shows here even when the
    // decoder exits with 0.
    EXPECT_EQ(std::filesystem::file_size(decoded), PixelBuffer::byteSize(kWidth, kHeight) * 40);
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, EncoderDecodeTest, ::testing::Values(Codec::h264, Codec::hevc),
                         [](const auto& info) {
                           return info.param == Codec::hevc ? std::string("hevc")
                                                            : std::string("h264");
                         });

}  // namespace
}  // namespace tovrane
