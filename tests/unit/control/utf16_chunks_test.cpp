/*
 * Tests the cutting of UTF-16 text into chunks of at most 20 units and the conversion from UTF-8
 * that yields such units. Each table row gives the expected chunk sizes, and the test also joins
 * the chunks again, so right sizes with wrong content still fail. Sizes count units, so one emoji
 * counts as two.
 */
#include "control/utf16_chunks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovrane {
namespace {

constexpr char16_t kHigh = 0xD83D;  // first unit of U+1F600
constexpr char16_t kLow = 0xDE00;

std::u16string letters(std::size_t count) { return std::u16string(count, u'x'); }

std::u16string emojis(std::size_t count) {
  std::u16string text;
  for (std::size_t i = 0; i < count; ++i) text += {kHigh, kLow};
  return text;
}

struct ChunkCase {
  const char* what;
  std::u16string text;
  std::vector<std::size_t> sizes;
};

void PrintTo(const ChunkCase& c, std::ostream* out) { *out << c.what; }

class Utf16ChunksTest : public testing::TestWithParam<ChunkCase> {};

TEST_P(Utf16ChunksTest, CutsWithoutSplittingCharacters) {
  const ChunkCase& c = GetParam();
  const std::vector<std::u16string> chunks = utf16Chunks(c.text);
  std::vector<std::size_t> sizes;
  std::u16string joined;
  for (const auto& chunk : chunks) {
    sizes.push_back(chunk.size());
    joined += chunk;
  }
  EXPECT_EQ(sizes, c.sizes) << c.what;
  EXPECT_EQ(joined, c.text) << c.what << ": nothing lost or reordered";
}

// A pair across the limit is cut one unit early: 19 letters, a pair and 20 letters make 41 units,
// split as 19, 20 and 2. A lone surrogate has no partner to keep, so the cut stays at 20.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf16ChunksTest,
    testing::Values(
        ChunkCase{"empty text", u"", {}}, ChunkCase{"one short chunk", u"hello", {5}},
        ChunkCase{"45 ASCII characters", letters(45), {20, 20, 5}},
        ChunkCase{"exactly 20 units ending in a pair", letters(18) + kHigh + kLow, {20}},
        ChunkCase{"a pair on units 20 and 21 moves whole", letters(19) + kHigh + kLow, {19, 2}},
        ChunkCase{"a moved pair shifts the next cut",
                  letters(19) + kHigh + kLow + letters(20),
                  {19, 20, 2}},
        ChunkCase{"a pair just after the cut stays", letters(20) + kHigh + kLow, {20, 2}},
        ChunkCase{"an unpaired high surrogate at the cut is not moved",
                  letters(19) + kHigh + u"yz",
                  {20, 2}},
        ChunkCase{
            "an unpaired low surrogate after the cut is not moved", letters(20) + kLow, {20, 1}},
        ChunkCase{"emoji only", emojis(15), {20, 10}}),
    [](const testing::TestParamInfo<ChunkCase>& info) {
      // Named by index, since the descriptions contain spaces, which GoogleTest does not accept in
      // names.
      return "case" + std::to_string(info.index);
    });

TEST(Utf16Units, ConvertsUtf8AndReplacesIllFormedBytes) {
  EXPECT_EQ(utf16Units("a\xC3\xA9\xC5\x91\xF0\x9F\x98\x80"),
            (std::u16string{u'a', 0xE9, 0x151, kHigh, kLow}));
  // The literal is split because b is a hex digit and would otherwise be read as part of the \xFF
  // escape.
  EXPECT_EQ(utf16Units("a\xFF"
                       "b"),
            (std::u16string{u'a', 0xFFFD, u'b'}));
  EXPECT_EQ(utf16Units(""), u"");
}

}  // namespace
}  // namespace tovrane
