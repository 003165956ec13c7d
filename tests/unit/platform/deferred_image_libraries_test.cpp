// The picture libraries are opened by their first use, not with the program: FFmpeg's scaler by
// the first picture scaled, libjpeg-turbo by the first JPEG.
#include <gtest/gtest.h>

#include <string>

extern "C" {
#include <libswscale/version_major.h>
}

#include "platform/linux/rgba_image.h"
#include "support/loaded_libraries.h"

namespace tovrane {
namespace {

TEST(DeferredImageLibraries, TheFirstScaleOpensFfmpegsScaler) {
  if (!test::firstTestOfProcess()) GTEST_SKIP() << "needs a process of its own";
  const std::string scaler = "libswscale.so." + std::to_string(LIBSWSCALE_VERSION_MAJOR);
  ASSERT_FALSE(test::libraryLoaded(scaler.c_str())) << "linked into the program";
  const RgbaImage white{2, 2, std::vector<std::uint8_t>(16, 255)};
  const auto scaled = scaleRgba(white, 1, 1);
  ASSERT_TRUE(scaled.has_value());
  EXPECT_EQ(scaled->pixels, std::vector<std::uint8_t>(4, 255));
  EXPECT_TRUE(test::libraryLoaded(scaler.c_str()));
}

TEST(DeferredImageLibraries, TheFirstJpegOpensLibjpegTurbo) {
  if (!test::firstTestOfProcess()) GTEST_SKIP() << "needs a process of its own";
  constexpr const char* kTurboJpeg = "libturbojpeg.so.0";
  ASSERT_FALSE(test::libraryLoaded(kTurboJpeg)) << "linked into the program";
  const RgbaImage white{8, 8, std::vector<std::uint8_t>(256, 255)};
  ASSERT_TRUE(encodeJpeg(white, 80).has_value());
  EXPECT_TRUE(test::libraryLoaded(kTurboJpeg));
}

}  // namespace
}  // namespace tovrane
