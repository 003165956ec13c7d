/*
 * Turns synthetic screen grabs into JPEG stills with a JpegStillMaker and decodes them again with
 * TurboJPEG to check size, colour and refusal of unusable input. Grab paints the pixels, padding
 * included, and lends them out as an image; decode() gives back packed RGB that can be read by
 * position.
 */
#include "stream/jpeg_still_maker.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <array>
#include <cstdlib>
#include <vector>

namespace tovrane {
namespace {

using Size = JpegStillMaker::Size;
using Rgb = std::array<int, 3>;

// A grab in the X server's layout, with row padding, filled per pixel.
struct Grab {
  // Each row carries 64 spare bytes, so 1920 pixels take 7,744 bytes rather than 7,680. Code that
  // takes the width for the row length would shear the picture.
  Grab(int width, int height, auto colourAt) : width(width), height(height), stride(width * 4 + 64) {
    pixels.resize(static_cast<std::size_t>(stride) * height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const Rgb rgb = colourAt(x, y);
        auto* pixel = &pixels[static_cast<std::size_t>(y) * stride + x * 4];
        // Blue comes first in memory, so the RGB triple is written backwards.
        pixel[0] = static_cast<std::uint8_t>(rgb[2]);
        pixel[1] = static_cast<std::uint8_t>(rgb[1]);
        pixel[2] = static_cast<std::uint8_t>(rgb[0]);
        pixel[3] = 0xA5;  // the unused byte is anything
      }
    }
  }
  // Borrows the pixels, so the grab must stay alive while the image is used.
  BgrxImage image() const { return {pixels.data(), width, height, stride}; }

  int width, height, stride;
  std::vector<std::uint8_t> pixels;
};

struct Decoded {
  int width = 0;
  int height = 0;
  int subsampling = -1;
  std::vector<std::uint8_t> rgb;
  Rgb at(int x, int y) const {
    const auto* pixel = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    return {pixel[0], pixel[1], pixel[2]};
  }
};

Decoded decode(const std::vector<std::uint8_t>& jpeg) {
  Decoded decoded;
  tjhandle handle = tjInitDecompress();
  int colourspace = 0;
  // The header is read first because the pixel buffer is sized from it.
  EXPECT_EQ(tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &decoded.width, &decoded.height,
                                &decoded.subsampling, &colourspace),
            0);
  decoded.rgb.resize(static_cast<std::size_t>(decoded.width) * decoded.height * 3);
  // The pitch of 0 means rows without padding, which is the layout `at` relies on.
  EXPECT_EQ(tjDecompress2(handle, jpeg.data(), jpeg.size(), decoded.rgb.data(), decoded.width, 0,
                          decoded.height, TJPF_RGB, 0),
            0);
  tjDestroy(handle);
  return decoded;
}

TEST(JpegStillMaker, TheLongEdgeIsAtMost1280WithTheAspectKept) {
  struct Case {
    Size grab, still;
  };
  // 1920 × 1080 shrinks by 1280 / 1920 to 720 high. The short side is rounded, so 1281 × 3 keeps 3
  // from 2.998, and it is never below 1: 4000 × 1 would give 0.32. Smaller grabs are not enlarged.
  for (const auto& c : {Case{{1920, 1080}, {1280, 720}}, Case{{1080, 1920}, {720, 1280}},
                        Case{{2880, 1800}, {1280, 800}}, Case{{1280, 1024}, {1280, 1024}},
                        Case{{800, 600}, {800, 600}}, Case{{1281, 3}, {1280, 3}},
                        Case{{4000, 1}, {1280, 1}}, Case{{3, 1}, {3, 1}}}) {
    EXPECT_EQ(JpegStillMaker::stillSize(c.grab.width, c.grab.height), c.still)
        << c.grab.width << "×" << c.grab.height;
  }
}

// Full-range BT.601 is what a JFIF decoder assumes: black stays black, white white, and the
// primaries keep their strength (a video-range or BT.709 conversion would shift them well past
// the tolerance).
TEST(JpegStillMaker, ColoursComeBackAsTheyWereGrabbed) {
  const std::array<Rgb, 6> patches = {Rgb{0, 0, 0},   Rgb{255, 255, 255}, Rgb{255, 0, 0},
                                      Rgb{0, 200, 0}, Rgb{30, 60, 230},  Rgb{128, 128, 128}};
  // Six vertical bands over a 1080p grab.
  const Grab grab(1920, 1080, [&](int x, int) { return patches[x / 320]; });
  JpegStillMaker maker;
  const auto jpeg = maker.make(grab.image());
  ASSERT_TRUE(jpeg);
  const auto still = decode(*jpeg);
  EXPECT_EQ(still.width, 1280);
  EXPECT_EQ(still.height, 720);
  EXPECT_EQ(still.subsampling, TJSAMP_420);
  for (std::size_t i = 0; i < patches.size(); ++i) {
    // Samples the middle of each band, now about 213 pixels wide: x is 106 for the first and 319
    // for the second. Near an edge, scaling and the halved chroma would mix neighbouring colours.
    const Rgb got = still.at(static_cast<int>(i) * 1280 / 6 + 1280 / 12, 360);
    for (int channel = 0; channel < 3; ++channel) {
      EXPECT_NEAR(got[channel], patches[i][channel], 8) << "patch " << i << " channel " << channel;
    }
  }
}

TEST(JpegStillMaker, FollowsAGrabOfAnotherSize) {
  JpegStillMaker maker;
  const Grab wide(1920, 1080, [](int, int) { return Rgb{10, 20, 30}; });
  const Grab small(641, 479, [](int, int) { return Rgb{10, 20, 30}; });
  // One maker serves all three, so whatever it keeps between calls must follow the size down and
  // up again. 641 × 479 is also odd on both sides and needs no scaling.
  for (const auto* grab : {&wide, &small, &wide}) {
    const auto jpeg = maker.make(grab->image());
    ASSERT_TRUE(jpeg);
    const auto still = decode(*jpeg);
    EXPECT_EQ((Size{still.width, still.height}), JpegStillMaker::stillSize(grab->width, grab->height));
  }
}

TEST(JpegStillMaker, AnEmptyGrabMakesNoStill) {
  JpegStillMaker maker;
  std::vector<std::uint8_t> pixels(64);
  EXPECT_FALSE(maker.make(BgrxImage{}));
  EXPECT_FALSE(maker.make(BgrxImage{pixels.data(), 0, 4, 16}));
  // Four pixels need 16 bytes a row, and 8 would make the reader run into the next row.
  EXPECT_FALSE(maker.make(BgrxImage{pixels.data(), 4, 4, 8})) << "rows shorter than the width";
}

}  // namespace
}  // namespace tovrane
