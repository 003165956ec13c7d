#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/rgb.h"

namespace tovrane::test {

// A picture as 8-bit RGB, row by row.
struct DecodedPicture {
  int width = 0;
  int height = 0;
  std::string rgb;

  Rgb at(int x, int y) const;
};

// The JPEG as djpeg, libjpeg-turbo's own program rather than our decoder, reads it; a failed
// decode fails the test and gives an empty picture.
DecodedPicture decodeWithDjpeg(std::span<const std::uint8_t> jpeg);

// The pixel at (x, y) is within ±8 of `expected` in every channel: JPEG's 4:2:0 and quantisation
// move a solid colour by a few steps.
void expectColour(const DecodedPicture& picture, int x, int y, Rgb expected, std::string_view what);
// The same, as a condition to wait for.
bool hasColour(const DecodedPicture& picture, int x, int y, Rgb expected);

}  // namespace tovrane::test
