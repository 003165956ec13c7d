#pragma once

#include <array>

namespace tovrane::test {

// A colour as 8-bit red, green and blue.
using Rgb = std::array<int, 3>;

// The colour as an X pixel value on a 24-bit TrueColor screen, 0xRRGGBB.
constexpr unsigned long pixelOf(Rgb rgb) {
  return (static_cast<unsigned long>(rgb[0]) << 16) | (static_cast<unsigned long>(rgb[1]) << 8) |
         static_cast<unsigned long>(rgb[2]);
}

}  // namespace tovrane::test
