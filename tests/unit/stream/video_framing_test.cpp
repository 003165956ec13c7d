/*
 * Checks the bytes VideoFraming::encode() builds from a Frame, and which frames it refuses by
 * returning no value. A message starts with two fixed bytes and a four-byte big-endian body
 * length. The body holds a flags byte, three four-byte numbers, the cursor and the parameter sets,
 * each behind a two-byte length, and last the picture without a length of its own. One test
 * compares a whole message, one varies key frame and codec, and one tries the sizes on both sides
 * of the limits.
 */
#include "stream/video_framing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/big_endian_reader.h"

namespace tovrane {
namespace {

using Bytes = std::vector<std::uint8_t>;
using VideoFraming::Frame;

// Pictures made this way carry no meaningful length fields, yet encode() is expected to accept
// them: it limits the picture's size, not its content.
Bytes filled(std::size_t size, std::uint8_t value = 0x41) { return Bytes(size, value); }

using test::readBigEndian;

// The smallest useful starting point: a frame that encode() accepts, from which the limit cases
// each change something.
Frame h264KeyFrame() {
  return Frame{
      .keyFrame = true, .sps = {0x67, 0x64}, .pps = {0x68, 0xEE}, .avcc = {0, 0, 0, 2, 0x65, 0x88}};
}

TEST(VideoFramingTest, LaysOutHeaderNumbersCursorParameterSetsAndPicture) {
  // The numbers use different bytes in every position so that a wrong byte order shows. vps stands
  // early in the initializer but is written after the cursor.
  Frame frame{.keyFrame = true,
              .hevc = true,
              .vps = {0x40, 0x01},
              .sequence = 0x01020304,
              .presentationMs = 0xA0B0C0D0,
              .cursorSequence = 7,
              .cursor = {'{', '}'},
              .sps = {0x42},
              .pps = {0x44, 0x01, 0x02},
              .avcc = {0, 0, 0, 1, 0x26}};
  const auto bytes = VideoFraming::encode(frame);
  ASSERT_TRUE(bytes);
  // The explicit size of 40 is needed because the text contains zero bytes, at which a plain C
  // string would end. It is the 6 bytes before the body plus the body's 34, or 0x22.
  const std::string expected(
      "\x00\x01"
      "\x00\x00\x00\x22"  // 15 + 2 + (2+2) + (2+1) + (2+3) + 5
      "\x03"
      "\x01\x02\x03\x04"
      "\xA0\xB0\xC0\xD0"
      "\x00\x00\x00\x07"
      "\x00\x02{}"
      "\x00\x02\x40\x01"
      "\x00\x01\x42"
      "\x00\x03\x44\x01\x02"
      "\x00\x00\x00\x01\x26",
      40);
  EXPECT_EQ(*bytes, expected);
}

// Bit 0 of the flags marks a key frame and bit 1 HEVC. Every case supplies all three sets, so the
// H.264 key frame also shows that its vps is left out.
TEST(VideoFramingTest, FlagsAndParameterSetsFollowKeyFrameAndCodec) {
  struct Case {
    const char* name;
    bool keyFrame;
    bool hevc;
    std::uint8_t flags;
    std::size_t parameterSetBytes;  // length fields included
  };
  const Case cases[] = {
      {"H.264 non-key frame", false, false, 0x00, 0},
      {"H.264 key frame: sps and pps", true, false, 0x01, 2 + 2 + 2 + 2},
      {"HEVC non-key frame: no sets although supplied", false, true, 0x02, 0},
      {"HEVC key frame: vps, sps and pps", true, true, 0x03, 2 + 2 + 2 + 2 + 2 + 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Frame frame{.keyFrame = c.keyFrame,
                      .hevc = c.hevc,
                      .vps = {1, 2},
                      .sps = {3, 4},
                      .pps = {5, 6},
                      .avcc = filled(9)};
    const auto bytes = VideoFraming::encode(frame);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(static_cast<std::uint8_t>((*bytes)[6]), c.flags);
    // For the HEVC key frame this is 6 + 15 + 12 + 9 = 42, and the length field checked next must
    // hold 36.
    EXPECT_EQ(bytes->size(), 6 + 15 + c.parameterSetBytes + 9);
    EXPECT_EQ(readBigEndian(*bytes, 2, 4), bytes->size() - 6);
  }
}

TEST(VideoFramingTest, LimitsOfEveryField) {
  struct Case {
    const char* name;
    Frame frame;
    bool written;
  };
  // Each case starts from an accepted frame, so a refusal comes from the change alone.
  auto with = [](auto change) {
    Frame frame = h264KeyFrame();
    change(frame);
    return frame;
  };
  auto hevcKey = [&](Bytes vps) {
    return with([&](Frame& f) {
      f.hevc = true;
      f.vps = vps;
    });
  };
  // A body of 15 + (2+2) + (2+2) + picture bytes; this picture makes it exactly 4,000,000.
  const std::size_t largestPicture = 4'000'000 - 15 - 8;
  const Case cases[] = {
      {"cursor of 2,048 bytes", with([](Frame& f) { f.cursor = filled(2048); }), true},
      {"cursor of 2,049 bytes", with([](Frame& f) { f.cursor = filled(2049); }), false},
      {"sps of 512 bytes", with([](Frame& f) { f.sps = filled(512); }), true},
      {"sps of 513 bytes", with([](Frame& f) { f.sps = filled(513); }), false},
      {"empty sps", with([](Frame& f) { f.sps.clear(); }), false},
      {"pps of 513 bytes", with([](Frame& f) { f.pps = filled(513); }), false},
      {"empty pps", with([](Frame& f) { f.pps.clear(); }), false},
      {"HEVC key frame with vps of 512 bytes", hevcKey(filled(512)), true},
      {"HEVC key frame with vps of 513 bytes", hevcKey(filled(513)), false},
      {"HEVC key frame without vps", hevcKey({}), false},
      {"non-key frame without parameter sets", with([](Frame& f) {
         // Parameter sets are required on key frames only, so the same empty sets that are refused
         // above pass here.
         f.keyFrame = false;
         f.sps.clear();
         f.pps.clear();
       }),
       true},
      {"empty picture", with([](Frame& f) { f.avcc.clear(); }), false},
      {"body of 4,000,000 bytes", with([&](Frame& f) { f.avcc = filled(largestPicture); }), true},
      {"body of 4,000,001 bytes", with([&](Frame& f) { f.avcc = filled(largestPicture + 1); }),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bytes = VideoFraming::encode(c.frame);
    EXPECT_EQ(bytes.has_value(), c.written);
  }
}

}  // namespace
}  // namespace tovrane
