/*
 * Checks freeEdgePoint(), which picks a point on one edge of a display, away from the stretches
 * where other displays adjoin it. A table covers sides, gaps and neighbours around one fixed
 * display; a second test repeats the idea with a negative origin.
 */
#include "host/free_edge_point.h"

#include <gtest/gtest.h>

#include <ostream>

namespace tovrane {

// Stays outside the unnamed namespace so that gtest's argument-dependent lookup finds it and
// failures show coordinates.
void PrintTo(const DisplayPoint& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }

namespace {

// The display whose edge is searched: 1000 x 800 at the origin.
const DisplayBounds kDisplay{0, 0, 1000, 800};

// A neighbour under 300..600 leaves 0..300 and 600..1000; the longer one has its middle at 800. A
// gap of 988..1000 is just long enough and gives 994, while one of 11.5 falls back to the middle
// of the whole edge, 500.
TEST(FreeEdgePoint, FindsTheMiddleOfTheLongestFreeStretch) {
  struct Case {
    const char* what;
    const char* side;
    std::vector<DisplayBounds> others;
    DisplayPoint expected;
  } cases[] = {
      {"bottom, alone", "bottom", {}, {500, 799}},
      {"left, alone", "left", {}, {0, 400}},
      {"right, alone", "right", {}, {999, 400}},
      {"unknown side means bottom", "top", {}, {500, 799}},
      {"bottom: neighbour under the left half", "bottom", {{0, 800, 500, 600}}, {750, 799}},
      {"bottom: the longer side of a neighbour", "bottom", {{300, 800, 300, 600}}, {800, 799}},
      {"bottom: equal gaps, first wins",
       "bottom",
       {{100, 800, 350, 300}, {550, 800, 350, 300}},
       {50, 799}},
      {"bottom: gap of 11.5 ignored", "bottom", {{0, 800, 988.5, 600}}, {500, 799}},
      {"bottom: gap of 12 used", "bottom", {{0, 800, 988, 600}}, {994, 799}},
      {"bottom: fully covered", "bottom", {{-100, 800, 1200, 600}}, {500, 799}},
      {"bottom: overlapping neighbours merge",
       "bottom",
       {{0, 800, 400, 100}, {200, 800, 300, 100}},
       {750, 799}},
      {"bottom: neighbour not touching the edge", "bottom", {{0, 900, 1000, 600}}, {500, 799}},
      {"bottom: neighbour ends exactly at the line", "bottom", {{0, 200, 500, 600.5}}, {500, 799}},
      {"left: neighbour beside the upper half", "left", {{-1920, 0, 1920, 400}}, {0, 600}},
      {"left: neighbour on the right side ignored", "left", {{1000, 0, 1920, 400}}, {0, 400}},
      {"right: neighbour beside the lower part", "right", {{1000, 200, 1920, 1080}}, {999, 100}},
      {"right: neighbour beyond the edge's range", "right", {{1000, 900, 500, 500}}, {999, 400}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(freeEdgePoint(c.side, kDisplay, c.others), c.expected) << c.what;
  }
}

TEST(FreeEdgePoint, WorksAwayFromTheOrigin) {
  const DisplayBounds display{-1280, 100, 1280, 1024};
  EXPECT_EQ(freeEdgePoint("left", display, {}), (DisplayPoint{-1280, 612}));
  // The neighbour covers -1280..-640, so the free part is -640..0 with its middle at -320. The
  // last row is 100 + 1024 - 1 = 1123.
  EXPECT_EQ(freeEdgePoint("bottom", display, {{-1280, 1124, 640, 100}}),
            (DisplayPoint{-320, 1123}));
}

}  // namespace
}  // namespace tovrane
