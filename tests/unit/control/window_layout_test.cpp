/*
 * Checks the geometry behind moving a window to a half, the whole or the centre of a display, and
 * behind finding the dock. The usable area is a display minus the space its panels reserve, and a
 * layout is computed inside such an area. The dock tests use the same panels and displays, but ask
 * which edge a panel lies along and whether it reserves space there.
 */
#include "control/window_layout.h"

#include <gtest/gtest.h>

#include "control/dock_placement.h"

namespace tovrane {
namespace {

// The usable area of a 1441 x 900 display under a 25-point top panel.
const DisplayBounds kUsable{0, 25, 1441, 875};

struct LayoutCase {
  const char* what;
  WindowLayout layout;
  DisplayBounds frame;
  LayoutTarget expected;
};

void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.what; }

class LayoutTargetTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTargetTest, HalvesFillsOrCentresWithinTheUsableArea) {
  EXPECT_EQ(layoutTarget(GetParam().layout, kUsable, GetParam().frame), GetParam().expected);
}

// Half of 1441 is 720.5, so the left half gets 720 and the right one starts there with 721,
// leaving no gap. Centring 800 x 600 gives x 320.5 and y 162.5. The edges are rounded outwards,
// from 320 to 1121 and from 162 to 763, hence 801 x 601. A window larger than the area is cut to
// it.
INSTANTIATE_TEST_SUITE_P(
    Table, LayoutTargetTest,
    testing::Values(
        LayoutCase{"left", WindowLayout::left, {5, 5, 100, 100}, {{0, 25, 720, 875}, true}},
        LayoutCase{"right takes the odd point",
                   WindowLayout::right,
                   {5, 5, 100, 100},
                   {{720, 25, 721, 875}, true}},
        LayoutCase{"fill", WindowLayout::fill, {5, 5, 100, 100}, {{0, 25, 1441, 875}, true}},
        LayoutCase{"centre of 800 x 600",
                   WindowLayout::center,
                   {5, 5, 800, 600},
                   {{320, 162, 801, 601}, false}},
        LayoutCase{"centre of a window larger than the area",
                   WindowLayout::center,
                   {5, 5, 2000, 1000},
                   {{0, 25, 1441, 875}, false}}));

TEST(WindowLayoutTest, NamesOfTheFourLayouts) {
  EXPECT_EQ(windowLayoutNamed("windowLeft"), WindowLayout::left);
  EXPECT_EQ(windowLayoutNamed("windowRight"), WindowLayout::right);
  EXPECT_EQ(windowLayoutNamed("windowFill"), WindowLayout::fill);
  EXPECT_EQ(windowLayoutNamed("windowCenter"), WindowLayout::center);
  EXPECT_EQ(windowLayoutNamed("windowMaximize"), std::nullopt);
  EXPECT_EQ(windowLayoutNamed(""), std::nullopt);
}

// The two displays share the edge at x = 1280, so a panel on one must not shrink the other.
const DisplayBounds kLeft{0, 0, 1280, 800};
const DisplayBounds kRight{1280, 0, 1280, 800};

TEST(WindowLayoutTest, UsableAreaLeavesOutPanelsThatReserveSpaceAlongTheDisplaysEdges) {
  // The second group is the reserved space: the first value is for the left edge, the third for
  // the top and the fourth for the bottom.
  const DesktopPanel top{{0, 0, 1280, 25}, {0, 0, 25, 0}};
  const DesktopPanel bottomOfRight{{1280, 760, 1280, 40}, {0, 0, 0, 40}};
  const DesktopPanel hidingLeft{{0, 100, 2, 600}, {}};
  const std::vector<DesktopPanel> panels{top, bottomOfRight, hidingLeft};
  // Only the panel on the same display counts: 800 - 25 = 775 on the left and 800 - 40 = 760 on
  // the right. The hiding panel covers two points at the left edge but reserves nothing, so the
  // area still starts at x = 0.
  EXPECT_EQ(usableArea(kLeft, panels), (DisplayBounds{0, 25, 1280, 775}));
  EXPECT_EQ(usableArea(kRight, panels), (DisplayBounds{1280, 0, 1280, 760}));
  EXPECT_EQ(usableArea(kLeft, {}), kLeft);
}

// The second value of the expected placement is true when the panel reserves no space, as a hiding
// dock does.
struct DockCase {
  const char* what;
  std::vector<DesktopPanel> panels;
  DockPlacement expected;
};

void PrintTo(const DockCase& c, std::ostream* out) { *out << c.what; }

class DockPlacementTest : public testing::TestWithParam<DockCase> {};

TEST_P(DockPlacementTest, TheEdgeAPanelLiesAlongAndWhetherItReservesSpace) {
  EXPECT_EQ(dockPlacement(GetParam().panels, {{1, kLeft}, {2, kRight}}), GetParam().expected);
}

// Top panels are passed over, so a lone one gives the same default as no panel, and one listed
// first does not hide the left panel behind it. A hiding panel is recognised by its position: 796
// + 4 = 800 reaches the bottom, and 2556 + 4 = 2560 is the right edge of the second display.
INSTANTIATE_TEST_SUITE_P(
    Table, DockPlacementTest,
    testing::Values(
        DockCase{"no panel", {}, {"bottom", false}},
        DockCase{"only a top panel", {{{0, 0, 1280, 25}, {0, 0, 25, 0}}}, {"bottom", false}},
        DockCase{"bottom with a strut", {{{0, 760, 1280, 40}, {0, 0, 0, 40}}}, {"bottom", false}},
        DockCase{
            "bottom of the right display, hiding", {{{1400, 796, 900, 4}, {}}}, {"bottom", true}},
        DockCase{"left", {{{0, 100, 48, 600}, {48, 0, 0, 0}}}, {"left", false}},
        DockCase{"right of the right display, hiding", {{{2556, 0, 4, 800}, {}}}, {"right", true}},
        DockCase{"top panel, then a left one",
                 {{{0, 0, 1280, 25}, {0, 0, 25, 0}}, {{0, 100, 48, 600}, {48, 0, 0, 0}}},
                 {"left", false}}));

}  // namespace
}  // namespace tovrane
