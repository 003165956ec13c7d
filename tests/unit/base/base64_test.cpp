/*
 * Checks the Base64 encoder and the strict decoder against known pairs, round trips and malformed
 * texts. The decoder comes in two forms, one that returns an optional vector and one that fills a
 * given buffer and returns a bool; the tables run both on the same input, so the two have to agree
 * on what they accept.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace tovrane {
namespace {

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64Test, EncodesAndDecodesTheStandardVectors) {
  // RFC 4648 section 10, plus bytes that use '+' and '/'.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xFB\xFF\xBF", "+/+/"},
      {std::string("\0\0", 2), "AAA="},
  };
  // One buffer for every decoding, as an upload reuses it: each result has exactly its own
  // length whatever the one before left.
  std::vector<std::uint8_t> reused(100, 0xAA);
  // For example, FB FF BF splits into the 6-bit values 62, 63, 62, 63, which are "+/+/".
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(base64Encode(plain), encoded);
    EXPECT_EQ(base64DecodeStrict(encoded), bytesOf(plain)) << encoded;
    ASSERT_TRUE(base64DecodeStrict(encoded, reused)) << encoded;
    EXPECT_EQ(reused, bytesOf(plain)) << encoded;
  }
}

TEST(Base64Test, EveryByteValueRoundTrips) {
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  // The lengths 0, 85, 170 and 255 leave 0, 1, 2 and 0 bytes after the last full group of three,
  // so the texts end with no, two, one and no padding characters.
  for (std::size_t length = 0; length <= all.size(); length += 85) {
    const std::span<const std::uint8_t> part(all.data(), length);
    EXPECT_EQ(base64DecodeStrict(base64Encode(part)),
              std::vector<std::uint8_t>(part.begin(), part.end()));
  }
}

// Accepting a second spelling would let two texts stand for the same bytes. "Zg==" is the text for
// "f": its g is 100000, whose last four bits are unused and zero. The h of "Zh==" is 100001, so an
// unused bit is set and the text is refused. In "Zm9=" the 9 is 111101, where the last two bits
// should be zero as in "Zm8=".
TEST(Base64Test, StrictDecodingRefusesEverythingButTheOneCanonicalText) {
  const std::pair<std::string, const char*> refused[] = {
      {"Zm9v\n", "trailing line feed"},
      {"Zm9v\r\n", "trailing CRLF"},
      {" Zm9v", "leading blank"},
      {"Zm 9v", "inner blank"},
      {"Zm9\tv", "tab"},
      {"Zm9", "length not a multiple of 4"},
      {"Zg", "missing padding"},
      {"Zg=", "short padding"},
      {"Z===", "three padding characters"},
      {"====", "padding only"},
      {"Zg==Zg==", "padding in the middle"},
      {"Z=g=", "padding between data"},
      {"Zm9v====", "a whole group of padding"},
      {"Zh==", "unused bits set (one byte)"},
      {"Zm9=", "unused bits set (two bytes)"},
      {"Zm9v-_==", "URL-safe alphabet"},
      {"Zm9v.A==", "punctuation"},
      {std::string("Zm9\0", 4), "NUL byte"},
      {"Zm\xC3\xA9", "non-ASCII bytes"},
  };
  std::vector<std::uint8_t> reused;
  for (const auto& [text, why] : refused) {
    EXPECT_EQ(base64DecodeStrict(text), std::nullopt) << why;
    EXPECT_FALSE(base64DecodeStrict(text, reused)) << why;
  }
}

}  // namespace
}  // namespace tovrane
