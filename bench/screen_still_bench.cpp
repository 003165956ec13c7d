// A JPEG still of the screen from a 1080p grab: the Lanczos scale and BT.601 conversion to
// 1280 × 720 and the compression at quality 52, on the capture thread's two scaler threads.
// The grab is a desktop-like picture (gradients, flat panels and fine text-like detail). Figures:
// time per still and the still's size. Run by hand: ./screen_still_bench
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "stream/jpeg_still_maker.h"

namespace tovrane {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

std::vector<std::uint8_t> desktopLikeGrab() {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight * 4);
  std::uint32_t noise = 12345;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      auto* pixel = &pixels[(static_cast<std::size_t>(y) * kWidth + x) * 4];
      noise = noise * 1664525 + 1013904223;
      const bool panel = x > 300 && x < 1500 && y > 120 && y < 900;
      // Text-like strokes: short dark runs on every other band of rows inside the panel.
      const bool stroke = panel && (y / 14) % 2 == 0 && (noise >> 28) < 5;
      const auto value = [&](int base) {
        return static_cast<std::uint8_t>(stroke ? 30 : panel ? 245 : base);
      };
      pixel[0] = value(80 + x * 100 / kWidth);
      pixel[1] = value(40 + y * 120 / kHeight);
      pixel[2] = value(160 - x * 60 / kWidth);
      pixel[3] = 0;
    }
  }
  return pixels;
}

void BM_StillFrom1080pGrab(benchmark::State& state) {
  const auto pixels = desktopLikeGrab();
  const BgrxImage grab{pixels.data(), kWidth, kHeight, kWidth * 4};
  JpegStillMaker maker;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto jpeg = maker.make(grab);
    if (!jpeg) {
      state.SkipWithError("no still");
      return;
    }
    bytes = jpeg->size();
  }
  state.counters["still_kB"] = static_cast<double>(bytes) / 1000;
}
BENCHMARK(BM_StillFrom1080pGrab)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tovrane
