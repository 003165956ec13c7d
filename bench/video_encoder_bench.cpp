// Encoder time per frame for our x264 and x265 sessions, with FFmpeg's libx264 at the same
// settings on the same frames as the reference. Run by hand: ./video_encoder_bench
// (taskset -c 0,1 for two cores). Figures: p50_ms and p95_ms per frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <vector>

#include "stream/x264_encoder_session.h"
#include "stream/x265_encoder_session.h"
#include "support/run_program.h"
#include "support/test_dirs.h"

namespace tovrane {
namespace {

using Codec = ScreenVideoEncoder::Codec;
// Shared by both sides: the frames built, the frames encoded per iteration and the divisor of
// ffmpeg's run time. At the 60 frames/s given to ffmpeg, 120 frames last two seconds, shorter than
// its 180-frame key interval.
constexpr int kFrames = 120;

// A desktop-like picture: flat areas, a noisy "text" block and a window that moves each frame.
std::vector<PixelBuffer> syntheticFrames(int width, int height) {
  // The fixed seed gives each call the same noise, so both encoders get identical pictures at a
  // given size.
  std::mt19937 random(7);
  std::vector<std::uint8_t> text(static_cast<std::size_t>(width) * height);
  for (auto& value : text) value = static_cast<std::uint8_t>(random() % 2 ? 40 : 220);
  std::vector<PixelBuffer> frames;
  for (int f = 0; f < kFrames; ++f) {
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(PixelBuffer::byteSize(width, height));
    auto& p = *pixels;
    // Moves 12 columns a frame and wraps at half the width: at 1920, frame 79 starts at 948 and
    // frame 80 at 0 again. The window is a third of the width, so it never crosses the right edge.
    const int windowX = (f * 12) % (width / 2);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * width + x;
        const bool inWindow =
            x >= windowX && x < windowX + width / 3 && y > height / 4 && y < height * 3 / 4;
        // The noise is read by picture position, not window position: it stands still while the
        // window slides over it, so between wraps only the columns at the two edges change. The
        // gradient runs from 60 to 159 and fits a byte.
        p[i] = inWindow ? text[i] : static_cast<std::uint8_t>(60 + y * 100 / height);
      }
    }
    // What follows the width * height luma bytes is chroma; 128 is neutral, which leaves the
    // picture grey.
    std::fill(p.begin() + static_cast<std::ptrdiff_t>(width) * height, p.end(), 128);
    frames.push_back(PixelBuffer{.width = width, .height = height, .pixels = std::move(pixels)});
  }
  return frames;
}

// Takes its own copy to sort. Three iterations give 360 samples, so p50 is at index 180 and p95 at
// index 342.
void report(benchmark::State& state, std::vector<double> milliseconds) {
  std::sort(milliseconds.begin(), milliseconds.end());
  state.counters["p50_ms"] = milliseconds[milliseconds.size() / 2];
  state.counters["p95_ms"] = milliseconds[milliseconds.size() * 95 / 100];
}

void ourEncoder(benchmark::State& state, Codec codec, int width, int height) {
  const auto frames = syntheticFrames(width, height);
  std::vector<double> milliseconds;
  for (auto _ : state) {
    int status = 0;
    const EncoderSessionSettings settings{.codec = codec, .width = width, .height = height};
    // Each iteration opens a new session, outside the timed part. Both arms are converted to the
    // base pointer because the conditional needs one common type.
    auto session =
        codec == Codec::hevc
            ? std::unique_ptr<EncoderSession>(X265EncoderSession::open(settings, status))
            : std::unique_ptr<EncoderSession>(X264EncoderSession::open(settings, status));
    if (!session) state.SkipWithError("no session");
    double total = 0;
    for (int f = 0; f < kFrames && session; ++f) {
      // Made before the clock starts and destroyed after it is read, so neither counts as encoding
      // time.
      ScreenVideoEncoder::Output output;
      const auto start = std::chrono::steady_clock::now();
      session->encode(frames[f], f * 16, f == 0, output);
      const std::chrono::duration<double, std::milli> spent =
          std::chrono::steady_clock::now() - start;
      milliseconds.push_back(spent.count());
      total += spent.count();
    }
    // Google Benchmark expects seconds, while the total is in milliseconds.
    state.SetIterationTime(total / 1000);
  }
  report(state, milliseconds);
}

// FFmpeg's libx264 with the settings we use, on the same frames; its time per frame is the
// whole run's over the frame count (it includes reading the raw file).
void ffmpegReference(benchmark::State& state, int width, int height) {
  const auto frames = syntheticFrames(width, height);
  test::TempDir dir;
  {
    // The inner scope closes the stream, so the whole file is written out before ffmpeg opens it.
    std::ofstream raw(dir / "frames.yuv", std::ios::binary);
    for (const auto& frame : frames) {
      raw.write(reinterpret_cast<const char*>(frame.pixels->data()),
                static_cast<std::streamsize>(frame.pixels->size()));
    }
  }
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // Raw video has no header, so format, size and rate must stand before the input. The null
    // output discards the encoded stream, which keeps disk writes out of the time.
    const auto result = test::runProgram(
        {"ffmpeg",      "-nostdin", "-v",       "error",     "-y",
         "-f",          "rawvideo", "-pix_fmt", "yuv420p",   "-s",
         size,          "-r",       "60",       "-i",        (dir / "frames.yuv").string(),
         "-c:v",        "libx264",  "-preset",  "superfast", "-tune",
         "zerolatency", "-b:v",     "3500k",    "-maxrate",  "3500k",
         "-bufsize",    "3500k",    "-g",       "180",       "-f",
         "null",        "-"},
        std::chrono::minutes(5));
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    if (result.exitCode != 0) state.SkipWithError(result.output.c_str());
    state.SetIterationTime(spent.count());
    // A mean, not a percentile: a run of 0.6 s gives 5 ms. Each iteration overwrites it, so the
    // last run's figure is the one reported.
    state.counters["ms_per_frame"] = spent.count() * 1000 / kFrames;
  }
}

// Manual time makes the benchmark use what SetIterationTime was given, which leaves out opening
// the session.
BENCHMARK_CAPTURE(ourEncoder, h264_1080p, Codec::h264, 1920, 1080)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(ffmpegReference, h264_1080p, 1920, 1080)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(ourEncoder, h264_1440p, Codec::h264, 2560, 1440)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(ffmpegReference, h264_1440p, 2560, 1440)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(ourEncoder, hevc_720p, Codec::hevc, 1280, 720)->UseManualTime()->Iterations(2);
BENCHMARK_CAPTURE(ourEncoder, hevc_1080p, Codec::hevc, 1920, 1080)->UseManualTime()->Iterations(2);
BENCHMARK_CAPTURE(ourEncoder, hevc_1440p, Codec::hevc, 2560, 1440)->UseManualTime()->Iterations(2);

}  // namespace
}  // namespace tovrane
