/*
 * Feeds encoded video units one at a time into an AccessUnitBuilder, which writes into the output
 * it was built on. Parameter sets land bare in their own fields, and the other units are appended
 * in order to one picture, each behind a four-byte big-endian length.
 */
#include "stream/access_unit_builder.h"

#include <gtest/gtest.h>

#include <vector>

namespace tovrane {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(AccessUnitBuilderTest, LiftsParameterSetsAndKeepsEveryOtherUnitLengthPrefixed) {
  struct Case {
    const char* name;
    bool hevc;
    std::vector<Bytes> units;
    Bytes vps, sps, pps, picture;
  };
  // The type sits in the first header byte. H.264 takes the low five bits, so 0x67 gives 7; HEVC
  // takes the six bits above the lowest, so 0x40 gives 32 and 0x26 gives 19.
  const Case cases[] = {
      {"H.264: SPS 7 and PPS 8 out; SEI 6 and IDR slice 5 stay",
       false,
       {{0x67, 1}, {0x68, 2}, {0x06, 3}, {0x65, 4, 5}},
       {},
       {0x67, 1},
       {0x68, 2},
       {0, 0, 0, 2, 0x06, 3, 0, 0, 0, 3, 0x65, 4, 5}},
      {"HEVC: VPS 32, SPS 33 and PPS 34 out; prefix SEI 39 and IDR slice 19 stay",
       true,
       {{0x40, 1}, {0x42, 1}, {0x44, 1}, {0x4E, 1}, {0x26, 1, 9}},
       {0x40, 1},
       {0x42, 1},
       {0x44, 1},
       {0, 0, 0, 2, 0x4E, 1, 0, 0, 0, 3, 0x26, 1, 9}},
      {"HEVC: a trailing slice 1 stays",
       true,
       {{0x02, 1, 7}},
       {},
       {},
       {},
       {0, 0, 0, 3, 0x02, 1, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenVideoEncoder::Output output;
    AccessUnitBuilder builder(output, c.hevc);
    for (const auto& unit : c.units) builder.add(unit.data(), unit.size());
    EXPECT_EQ(output.hevc, c.hevc);
    EXPECT_EQ(output.vps, c.vps);
    EXPECT_EQ(output.sps, c.sps);
    EXPECT_EQ(output.pps, c.pps);
    EXPECT_EQ(output.avcc, c.picture);
  }
}

}  // namespace
}  // namespace tovrane
