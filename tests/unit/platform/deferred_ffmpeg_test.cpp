// FFmpeg's scaler is opened by the first picture scaled, not with the program.
#include <gtest/gtest.h>

#include <string>

extern "C" {
#include <libswscale/version_major.h>
}

#include "platform/linux/rgba_image.h"
#include "support/loaded_libraries.h"

namespace tovrane {
namespace {

TEST(DeferredFfmpeg, TheFirstScaleOpensTheScaler) {
  if (!test::firstTestOfProcess()) GTEST_SKIP() << "needs a process of its own";
  const std::string scaler = "libswscale.so." + std::to_string(LIBSWSCALE_VERSION_MAJOR);
  ASSERT_FALSE(test::libraryLoaded(scaler.c_str())) << "linked into the program";
  const RgbaImage white{2, 2, std::vector<std::uint8_t>(16, 255)};
  const auto scaled = scaleRgba(white, 1, 1);
  ASSERT_TRUE(scaled.has_value());
  EXPECT_EQ(scaled->pixels, std::vector<std::uint8_t>(4, 255));
  EXPECT_TRUE(test::libraryLoaded(scaler.c_str()));
}

}  // namespace
}  // namespace tovrane
