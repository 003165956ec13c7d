#pragma once

#include <cstdint>

namespace tovrane {

// A grabbed screen picture as the X server gives it: 32 bits a pixel, blue, green, red and an
// unused byte, rows `stride` bytes apart. It does not own the pixels: they are valid only while
// the call that received it runs.
struct BgrxImage {
  const std::uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;

  bool isComplete() const {
    return pixels != nullptr && width > 0 && height > 0 && stride >= width * 4;
  }
};

}  // namespace tovrane
