/*
 * Checks how a six-digit pairing code is drawn, which texts count as well formed, how long a
 * stored code stays valid and what typed text matches it. Generation runs over scripted random
 * bytes, so draws that must be rejected can be forced. Validity runs over a clock that the tests
 * move by hand. A PairCode starts out expired, store() begins its period and retire() ends it
 * early.
 */
#include "trust/pair_code.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <limits>

#include "base/manual_clock.h"
#include "counting_random.h"
#include "scripted_random.h"

namespace tovrane {
namespace {

using namespace std::chrono_literals;

// One 64-bit draw as RandomSource::uniform reads it (native byte order).
std::vector<std::uint8_t> draw(std::uint64_t value) {
  // Eight bytes, the size the generator asks for; ScriptedRandom fails a draw whose chunk has
  // another length.
  std::vector<std::uint8_t> bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

// The code is the accepted draw modulo 10^6, padded with zeros on the left: 1,000,042 leaves 42
// and gives "000042".
TEST(PairCodeTest, GeneratesSixDigitsUniformlyBelowOneMillion) {
  // Draws below 2^64 mod 10^6 = 551,616 would favour low codes; they are drawn again.
  const struct {
    std::vector<std::uint64_t> draws;
    const char* code;
  } cases[] = {
      {{1'000'000}, "000000"},          {{1'000'042}, "000042"},
      {{1'999'999}, "999999"},          {{std::numeric_limits<std::uint64_t>::max()}, "551615"},
      {{551'615, 1'551'616}, "551616"}, {{0, 7, 3'000'001}, "000001"},
  };
  for (const auto& c : cases) {
    test::ScriptedRandom random;
    for (std::uint64_t value : c.draws) random.push(draw(value));
    EXPECT_EQ(PairCode::generate(random), c.code);
    // The rejected draws must have been consumed too: 0 and 7 are skipped before 3,000,001 gives
    // "000001".
    EXPECT_TRUE(random.exhausted());
  }
}

TEST(PairCodeTest, NoCodeWithoutRandomBytes) {
  test::CountingRandom random;
  random.failing = true;
  EXPECT_EQ(PairCode::generate(random), std::nullopt);
}

TEST(PairCodeTest, WellFormedIsSixAsciiDigits) {
  EXPECT_TRUE(PairCode::isWellFormed("000000"));
  EXPECT_TRUE(PairCode::isWellFormed("987654"));
  for (const char* text : {"", "12345", "1234567", "12345a", " 12345", "１２３４５６", "12 456"})
    EXPECT_FALSE(PairCode::isWellFormed(text)) << text;
}

TEST(PairCodeTest, ValidUpToAndIncluding120Seconds) {
  ManualClock clock;
  PairCode code(clock);
  EXPECT_TRUE(code.isExpired());
  code.store("048213");
  clock.advance(120s);
  EXPECT_FALSE(code.isExpired());
  // The limit itself is still valid; one nanosecond past it is not.
  clock.advance(1ns);
  EXPECT_TRUE(code.isExpired());
  code.store("731650");
  EXPECT_FALSE(code.isExpired());
}

TEST(PairCodeTest, ValidityIgnoresWallClockChangesButCountsSleep) {
  ManualClock clock;
  PairCode code(clock);
  code.store("048213");
  // If validity used the wall clock, this step back would keep the code alive for another day.
  clock.setWall(clock.wallNow() - std::chrono::hours(24));
  clock.advance(121s);
  EXPECT_TRUE(code.isExpired());
  code.store("731650");
  clock.sleepSystem(121s);
  EXPECT_TRUE(code.isExpired());
}

TEST(PairCodeTest, RetiredCodeExpiresAtOnce) {
  ManualClock clock;
  PairCode code(clock);
  code.store("048213");
  code.retire();
  EXPECT_TRUE(code.isExpired());
}

TEST(PairCodeTest, MatchesOnlyTheExactText) {
  ManualClock clock;
  PairCode code(clock);
  // With no code stored, empty input must not match.
  EXPECT_FALSE(code.matches(""));
  code.store("048213");
  EXPECT_TRUE(code.matches("048213"));
  for (const char* typed : {"48213", " 048213", "048213 ", "０４８２１３", "048214", ""})
    EXPECT_FALSE(code.matches(typed)) << typed;
}

}  // namespace
}  // namespace tovrane
