/*
 * Checks JPEG output by running djpeg on it in a temporary folder, reading the PPM it writes into
 * memory and comparing single pixels with an expected colour. One comparison reports through the
 * test framework and the other returns a bool, both with the same tolerance.
 */
#include "support/jpeg_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "support/run_program.h"
#include "support/test_dirs.h"

namespace tovrane::test {

namespace {

// Inclusive: an expected 100 accepts 92 to 108.
constexpr int kColourTolerance = 8;

}  // namespace

Rgb DecodedPicture::at(int x, int y) const {
  // Three bytes a pixel: at width 4, (1, 2) starts at (2 * 4 + 1) * 3 = 27. Nothing is checked
  // here, so the caller must keep x and y inside the picture.
  const std::size_t offset = (static_cast<std::size_t>(y) * width + x) * 3;
  return {static_cast<std::uint8_t>(rgb[offset]), static_cast<std::uint8_t>(rgb[offset + 1]),
          static_cast<std::uint8_t>(rgb[offset + 2])};
}

DecodedPicture decodeWithDjpeg(std::span<const std::uint8_t> jpeg) {
  TempDir dir;
  // The stream is a temporary, so the file is flushed and closed before djpeg opens it.
  std::ofstream(dir / "still.jpg", std::ios::binary)
      .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
  const auto result = runProgram(
      {"djpeg", "-pnm", "-outfile", (dir / "still.ppm").string(), (dir / "still.jpg").string()},
      std::chrono::seconds(30));
  EXPECT_EQ(result.exitCode, 0) << result.output;
  if (result.exitCode != 0) return {};
  // Binary PPM: "P6", the size and the maximum, then the pixels.
  std::ifstream file(dir / "still.ppm", std::ios::binary);
  std::string magic;
  int maximum = 0;
  DecodedPicture picture;
  file >> magic >> picture.width >> picture.height >> maximum;
  // Takes the single whitespace byte that ends the header; skipping more could eat pixels whose
  // value looks like whitespace.
  file.get();
  EXPECT_EQ(magic, "P6");
  EXPECT_EQ(maximum, 255);
  picture.rgb.assign(std::istreambuf_iterator<char>(file), {});
  const auto size = static_cast<std::size_t>(picture.width) * picture.height * 3;
  EXPECT_EQ(picture.rgb.size(), size);
  // EXPECT does not leave the function, so a malformed picture is turned away here.
  if (magic != "P6" || maximum != 255 || picture.rgb.size() != size) return {};
  return picture;
}

void expectColour(const DecodedPicture& picture, int x, int y, Rgb expected,
                  std::string_view what) {
  // An empty picture has width 0 and fails here, before any pixel is read.
  ASSERT_LT(x, picture.width) << what;
  ASSERT_LT(y, picture.height) << what;
  const Rgb got = picture.at(x, y);
  for (int channel = 0; channel < 3; ++channel) {
    EXPECT_NEAR(got[channel], expected[channel], kColourTolerance)
        << what << ", channel " << channel;
  }
}

bool hasColour(const DecodedPicture& picture, int x, int y, Rgb expected) {
  if (x >= picture.width || y >= picture.height) return false;
  const Rgb got = picture.at(x, y);
  for (int channel = 0; channel < 3; ++channel) {
    if (std::abs(got[channel] - expected[channel]) > kColourTolerance) return false;
  }
  return true;
}

}  // namespace tovrane::test
