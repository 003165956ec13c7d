/*
 * Runs describeDisplays() on hand-made display lists and activeRemoteDisplays() on a fake source,
 * checking that entries keep their order, names are filled in and coordinates become whole
 * numbers. The last test passes an empty result on to the selection lookup.
 */
#include "host/display_list.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_display_source.h"

namespace tovrane {
namespace {

TEST(DescribeDisplays, NamesUnnamedDisplaysByTheirPositionInTheDesktopOrder) {
  const std::vector<DisplayInfo> displays = {
      {.id = 40, .name = "DELL U2720Q", .bounds = {0, 0, 3840, 2160}, .isMain = true},
      {.id = 41, .name = "HDMI-1", .bounds = {3840, 0, 1920, 1080}},
      {.id = 42, .name = "", .bounds = {-1280, 0, 1280, 1024}},
  };
  const std::vector<RemoteDisplay> described = describeDisplays(displays);
  ASSERT_EQ(described.size(), 3u);
  EXPECT_EQ(described[0], (RemoteDisplay{40, "DELL U2720Q", 3840, 2160, 0, true}));
  EXPECT_EQ(described[1], (RemoteDisplay{41, "HDMI-1", 1920, 1080, 3840, false}));
  // The empty name becomes "Display 3" because the entry is third in the list, although it lies
  // leftmost and its id is 42.
  EXPECT_EQ(described[2], (RemoteDisplay{42, "Display 3", 1280, 1024, -1280, false}));
}

TEST(DescribeDisplays, DropsFractionsTowardZero) {
  const auto described =
      describeDisplays({{.id = 1, .name = "x", .bounds = {-1439.75, 12.5, 1439.9, 899.99}}});
  // Flooring would give -1440 here; cutting the fraction moves a negative origin toward zero.
  EXPECT_EQ(described.at(0).originX, -1439);
  EXPECT_EQ(described.at(0).width, 1439);
  EXPECT_EQ(described.at(0).height, 899);
}

TEST(ActiveRemoteDisplays, ReadsTheSourceOnceAndKeepsItsOrder) {
  FakeDisplaySource source;
  source.setDisplays({{.id = 2, .name = "B", .bounds = {1920, 0, 1920, 1080}},
                      {.id = 1, .name = "A", .bounds = {0, 0, 1920, 1080}, .isMain = true}});
  const auto described = activeRemoteDisplays(source);
  EXPECT_EQ(source.readCount(), 1);
  ASSERT_EQ(described.size(), 2u);
  EXPECT_EQ(described[0].id, 2u);
  EXPECT_EQ(described[1].id, 1u);
  EXPECT_TRUE(described[1].isMain);
}

TEST(ActiveRemoteDisplays, NoDisplaysGiveAnEmptyListAndNoSelection) {
  FakeDisplaySource source;
  const auto described = activeRemoteDisplays(source);
  EXPECT_TRUE(described.empty());
  // Id 7 matches nothing in an empty list, so the lookup yields no selection rather than a default
  // one.
  EXPECT_EQ(RemoteDisplay::resolvedSelection(described, 7u), std::nullopt);
}

}  // namespace
}  // namespace tovrane
