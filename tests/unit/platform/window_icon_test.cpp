#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/ewmh_window_server.h"
#include "platform/linux/rgba_image.h"

namespace tovrane {
namespace {

// An _NET_WM_ICON value holding icons of these sizes, each pixel its own width (so a test can
// tell which one was picked).
std::vector<unsigned long> iconValue(const std::vector<std::pair<int, int>>& sizes) {
  std::vector<unsigned long> value;
  for (const auto& [w, h] : sizes) {
    value.push_back(static_cast<unsigned long>(w));
    value.push_back(static_cast<unsigned long>(h));
    value.insert(value.end(), static_cast<std::size_t>(w * h), static_cast<unsigned long>(w));
  }
  return value;
}

TEST(WindowIconTest, PicksTheSmallestIconAtLeastTheSideElseTheLargest) {
  const auto picked = [](const std::vector<std::pair<int, int>>& sizes) {
    const auto icon = pickIcon(iconValue(sizes), 40);
    return icon ? icon->width : 0;
  };
  EXPECT_EQ(picked({{16, 16}, {48, 48}, {128, 128}, {64, 64}}), 48);
  EXPECT_EQ(picked({{16, 16}, {32, 32}, {24, 24}}), 32);
  EXPECT_EQ(picked({{40, 40}}), 40);
  EXPECT_EQ(picked({}), 0);
  // A size that claims more pixels than the value holds ends the list.
  auto truncated = iconValue({{16, 16}});
  truncated.push_back(64);
  truncated.push_back(64);
  truncated.push_back(1);
  const auto icon = pickIcon(truncated, 40);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 16);
  EXPECT_EQ(icon->pixels.size(), 256u);
}

TEST(WindowIconTest, StartTimeIsField22EvenWithSpacesInTheCommandName) {
  const std::string stat =
      "4242 (my (odd) app) S 1 4242 4242 0 -1 4194560 1036 0 0 0 3 1 0 0 20 0 1 0 987654 "
      "12345678 800 18446744073709551615";
  EXPECT_EQ(startTimeInProcStat(stat), 987654u);
  EXPECT_EQ(startTimeInProcStat("4242 (short) S 1 2 3"), std::nullopt);
  EXPECT_EQ(startTimeInProcStat("no parenthesis"), std::nullopt);
}

TEST(RgbaImageTest, ScaledToFortyAndWrittenAsPng) {
  RgbaImage image{128, 64, std::vector<std::uint8_t>(128 * 64 * 4, 0x80)};
  const auto scaled = scaleRgba(image, 40, 40);
  ASSERT_TRUE(scaled);
  EXPECT_EQ(scaled->width, 40);
  EXPECT_EQ(scaled->pixels.size(), 40u * 40 * 4);
  // A flat picture stays flat.
  EXPECT_EQ(scaled->pixels[40 * 20 * 4 + 20 * 4], 0x80);
  const auto png = encodePng(*scaled);
  ASSERT_TRUE(png);
  ASSERT_GT(png->size(), 33u);
  EXPECT_EQ(std::string(png->begin() + 1, png->begin() + 4), "PNG");
  // The header chunk: width and height, big-endian, then 8-bit RGBA.
  EXPECT_EQ((*png)[19], 40);
  EXPECT_EQ((*png)[23], 40);
  EXPECT_EQ((*png)[24], 8);
  EXPECT_EQ((*png)[25], 6);
  EXPECT_LE(png->size(), 8'000u);

  EXPECT_EQ(scaleRgba(RgbaImage{2, 2, {}}, 40, 40), std::nullopt);
  EXPECT_EQ(encodePng(RgbaImage{}), std::nullopt);
}

}  // namespace
}  // namespace tovrane
