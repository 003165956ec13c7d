/*
 * Encodes audio access units into frames and reads the bytes back: a two-byte tag, a four-byte
 * body length, then two four-byte numbers and the unit as the body, all numbers big-endian.
 */
#include "stream/audio_framing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/big_endian_reader.h"

namespace tovrane {
namespace {

using Bytes = std::vector<std::uint8_t>;

using test::readBigEndian;

TEST(AudioFramingTest, LaysOutTagLengthNumbersAndAccessUnit) {
  const Bytes unit{0x21, 0x10, 0x05};
  const auto frame = AudioFraming::encode(0xFFFFFFFF, 0x01020304, unit);
  ASSERT_TRUE(frame);
  ASSERT_EQ(frame->size(), 6u + 8 + 3);
  EXPECT_EQ(readBigEndian(*frame, 0, 2), 2u);
  // The length counts only what follows it: 8 bytes of numbers and 3 of the unit.
  EXPECT_EQ(readBigEndian(*frame, 2, 4), 11u);
  EXPECT_EQ(readBigEndian(*frame, 6, 4), 0xFFFFFFFFu);
  EXPECT_EQ(readBigEndian(*frame, 10, 4), 0x01020304u);
  EXPECT_EQ(frame->substr(14), std::string("\x21\x10\x05", 3));
}

TEST(AudioFramingTest, KeepsTheBodyWithinItsLimit) {
  struct Case {
    std::size_t unitBytes;
    std::optional<std::size_t> frameBytes;
  };
  // The largest body is 16,384 bytes: 8 + 16,376. With the 6 bytes in front the frame has 16,390.
  // An empty unit gives no frame.
  for (const auto& [unitBytes, frameBytes] : std::vector<Case>{
           {16'376, 16'390},
           {16'377, std::nullopt},
           {0, std::nullopt},
           {1, 15},
       }) {
    const auto frame = AudioFraming::encode(1, 0, Bytes(unitBytes, 0x55));
    ASSERT_EQ(frame.has_value(), frameBytes.has_value()) << unitBytes;
    if (frame) {
      EXPECT_EQ(frame->size(), *frameBytes) << unitBytes;
    }
  }
}

}  // namespace
}  // namespace tovrane
