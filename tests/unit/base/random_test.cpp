#include "base/random.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <deque>

namespace tovrane {
namespace {

// Hands out scripted 64-bit draws, then fails.
class ScriptedRandom final : public RandomSource {
 public:
  explicit ScriptedRandom(std::deque<std::uint64_t> draws) : draws_(std::move(draws)) {}
  bool fill(std::span<std::uint8_t> out) override {
    if (draws_.empty() || out.size() != sizeof(std::uint64_t)) return false;
    std::memcpy(out.data(), &draws_.front(), sizeof(std::uint64_t));
    draws_.pop_front();
    ++calls;
    return true;
  }
  int calls = 0;

 private:
  std::deque<std::uint64_t> draws_;
};

TEST(RandomSourceTest, UniformRejectsDrawsThatWouldBiasTheResult) {
  constexpr std::uint64_t kHalf = 1ull << 63;
  // For bound 3, 2^64 mod 3 = 1: the draw 0 is the single biased value and must be redrawn.
  struct Case {
    std::uint64_t bound;
    std::deque<std::uint64_t> draws;
    std::uint64_t expected;
    int drawsUsed;
  };
  const Case cases[] = {
      {3, {0, 7}, 7 % 3, 2},
      {3, {1}, 1, 1},
      // For 2^63 + 1 almost half the range, every draw below 2^63 - 1, is biased.
      {kHalf + 1, {0, kHalf - 2, UINT64_MAX}, UINT64_MAX - (kHalf + 1), 3},
      {kHalf + 1, {kHalf - 1}, kHalf - 1, 1},
      {16, {0}, 0, 1},  // a power of two has no biased values
      {1, {UINT64_MAX}, 0, 1},
  };
  for (const Case& c : cases) {
    ScriptedRandom source(c.draws);
    EXPECT_EQ(source.uniform(c.bound), c.expected) << c.bound;
    EXPECT_EQ(source.calls, c.drawsUsed) << c.bound;
  }
}

TEST(RandomSourceTest, MissingBytesOrZeroBoundGiveNothing) {
  ScriptedRandom empty({});
  EXPECT_EQ(empty.uniform(10), std::nullopt);
  EXPECT_EQ(empty.bytes(8), std::nullopt);
  ScriptedRandom one({4});
  EXPECT_EQ(one.uniform(0), std::nullopt);
}

TEST(SystemRandomTest, FillsLargeBuffersCompletely) {
  // Beyond getrandom's single-call limit of 32 MiB - 1 the kernel answers short.
  std::vector<std::uint8_t> buffer(33 * 1024 * 1024, 0);
  ASSERT_TRUE(SystemRandom::shared().fill(buffer));
  // A zero tail of 4 KiB would show a short read left unfilled; its chance is 2^-32768.
  const std::array<std::uint8_t, 4096> zeros{};
  EXPECT_NE(std::memcmp(buffer.data() + buffer.size() - zeros.size(), zeros.data(), zeros.size()),
            0);
}

TEST(SystemRandomTest, UniformStaysBelowItsBound) {
  for (std::uint64_t bound : {1ull, 2ull, 10ull, 1000003ull}) {
    for (int i = 0; i < 200; ++i) {
      const auto value = SystemRandom::shared().uniform(bound);
      ASSERT_TRUE(value.has_value());
      EXPECT_LT(*value, bound);
    }
  }
}

}  // namespace
}  // namespace tovrane
