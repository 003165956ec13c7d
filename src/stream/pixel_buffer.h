#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace tovrane {

// One captured screen picture: 8-bit BGRA rows, top row first. The pixels are shared and never
// changed after capture, so the host can keep the last frame for re-encoding a still screen
// without copying it.
struct PixelBuffer {
  int width = 0;
  int height = 0;
  int bytesPerRow = 0;
  std::shared_ptr<const std::vector<std::uint8_t>> pixels{};
};

}  // namespace tovrane
