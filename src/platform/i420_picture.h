#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tovrane {

// One picture for the video encoder: I420 (8-bit, 4:2:0), BT.709 video range, even width and
// height, the three planes packed back to back without row padding. The pixels are shared and
// never changed once made, so a frame can be kept (for re-encoding a still screen) without a copy.
struct I420Picture {
  int width = 0;
  int height = 0;
  std::shared_ptr<const std::vector<std::uint8_t>> pixels{};

  static std::size_t byteSize(int width, int height) {
    const auto luma = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    return luma + luma / 2;
  }
  bool isComplete() const {
    return width > 0 && height > 0 && width % 2 == 0 && height % 2 == 0 && pixels &&
           pixels->size() >= byteSize(width, height);
  }
  int strideY() const { return width; }
  int strideUV() const { return width / 2; }
  const std::uint8_t* planeY() const { return pixels->data(); }
  const std::uint8_t* planeU() const {
    return planeY() + static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  }
  const std::uint8_t* planeV() const {
    return planeU() + static_cast<std::size_t>(width / 2) * static_cast<std::size_t>(height / 2);
  }
};

}  // namespace tovrane
