/*
 * Checks how UUIDs are made, printed and parsed. A source that yields one constant byte makes the
 * random result predictable to the last digit, while the system source is only checked for two
 * values that differ and survive a round trip through text. The parser faces a table of near
 * misses.
 */
#include "base/uuid.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/random.h"

namespace tovrane {
namespace {

// Fills every buffer with one byte value, or fails.
class ConstantRandom final : public RandomSource {
 public:
  explicit ConstantRandom(std::optional<std::uint8_t> byte) : byte_(byte) {}
  bool fill(std::span<std::uint8_t> out) override {
    if (!byte_) return false;
    std::memset(out.data(), *byte_, out.size());
    return true;
  }

 private:
  std::optional<std::uint8_t> byte_;
};

// Only the high half of byte 6 and the top two bits of byte 8 are fixed; the rest comes from the
// source. Byte 6 turns 00 into 40 and FF into 4F, byte 8 turns 00 into 80 and FF into BF.
TEST(UuidTest, RandomSetsVersionFourAndTheRfcVariant) {
  struct Case {
    std::uint8_t fill;
    const char* expected;
  };
  const Case cases[] = {
      {0x00, "00000000-0000-4000-8000-000000000000"},
      {0xFF, "FFFFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF"},
  };
  for (const Case& c : cases) {
    ConstantRandom source(c.fill);
    const auto uuid = Uuid::random(source);
    ASSERT_TRUE(uuid.has_value());
    EXPECT_EQ(uuid->toString(), c.expected);
  }
  ConstantRandom failing(std::nullopt);
  EXPECT_EQ(Uuid::random(failing), std::nullopt);
}

TEST(UuidTest, SystemRandomUuidsDifferAndRoundTrip) {
  const auto first = Uuid::random();
  const auto second = Uuid::random();
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(Uuid::parse(first->toString()), first);
}

TEST(UuidTest, ParseAcceptsOnlyTheCanonicalForm) {
  const auto canonical = Uuid::parse("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
  ASSERT_TRUE(canonical.has_value());
  EXPECT_EQ(canonical->bytes()[0], 0x0F);
  EXPECT_EQ(canonical->bytes()[15], 0xF0);
  EXPECT_EQ(Uuid::parse("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"), canonical);
  EXPECT_EQ(Uuid::parse("0f1E2d3C-4b5A-6978-8796-a5B4c3D2e1F0"), canonical);

  // Several of these keep the right length of 36, so the length alone cannot refuse them. The
  // blank and the sign matter because number readers such as strtol skip or accept them.
  const char* refused[] = {
      "",
      "0F1E2D3C4B5A69788796A5B4C3D2E1F0",        // no hyphens
      "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}",  // braces
      "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F",     // short
      "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F00",   // long
      "0F1E2D3-C4B5A-6978-8796-A5B4C3D2E1F0",    // hyphen moved
      "0F1E2D3C-4B5A-6978-8796_A5B4C3D2E1F0",    // other separator
      "0F1E2D3G-4B5A-6978-8796-A5B4C3D2E1F0",    // not hex
      " F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0",    // blank
      "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F\n",   // line feed
      "+F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0",    // sign
  };
  for (const char* text : refused) EXPECT_EQ(Uuid::parse(text), std::nullopt) << text;
}

}  // namespace
}  // namespace tovrane
