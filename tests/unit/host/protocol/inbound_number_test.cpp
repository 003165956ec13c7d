/*
 * Checks the helpers that turn a double or a JSON value into a bounded 64-bit integer or a finite
 * number, and give nullopt for a value that does not qualify. integerInRange and exactInteger take
 * whole values only, while integerPart drops a fraction first.
 */
#include "host/protocol/inbound_number.h"

#include <gtest/gtest.h>

#include <limits>

namespace tovrane {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(InboundNumber, ComparesWithBoundsBeforeConverting) {
  struct Case {
    double value;
    std::optional<std::int64_t> expected;
  };
  // Both bounds are inclusive: 51216 passes and 51217 does not. Converting NaN or an oversized
  // double to an integer is undefined in C++, so these must be refused before that.
  const Case cases[] = {
      {0, 0},
      {-0.0, 0},
      {51216, 51216},
      {51217, std::nullopt},
      {-1, std::nullopt},
      {1.5, std::nullopt},
      {1e300, std::nullopt},
      {-1e300, std::nullopt},
      {kInfinity, std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(integerInRange(value, 0, 51216), expected);
  }
  // 2^63 itself is one past the largest integer: refused, not converted.
  EXPECT_EQ(integerInRange(9223372036854775808.0, 0, kInt64Max), std::nullopt);
  EXPECT_EQ(integerInRange(-9223372036854775808.0, kInt64Min, 0), kInt64Min);
}

TEST(InboundNumber, ReadsJsonKinds) {
  using Json = nlohmann::json;
  struct Case {
    Json value;
    std::optional<std::int64_t> exact;  // within [1, kInt64Max]
    std::optional<std::int64_t> part;   // within [0, 51216]
  };
  // The fraction is cut towards zero before the range check, so -0.5 becomes 0 and passes.
  // kInt64Max must not go through a double, which would round it up to 2^63.
  const Case cases[] = {
      {Json(5), 5, 5},
      {Json(5.0), 5, 5},
      {Json(5.7), std::nullopt, 5},
      {Json(-0.5), std::nullopt, 0},
      {Json(0), std::nullopt, 0},
      {Json(true), std::nullopt, 1},
      {Json(false), std::nullopt, 0},
      {Json(kInt64Max), kInt64Max, std::nullopt},
      {Json(std::uint64_t{9223372036854775808u}), std::nullopt, std::nullopt},
      {Json(1e300), std::nullopt, std::nullopt},
      {Json(kInfinity), std::nullopt, std::nullopt},
      {Json("5"), std::nullopt, std::nullopt},
      {Json(nullptr), std::nullopt, std::nullopt},
  };
  for (const auto& [value, exact, part] : cases) {
    SCOPED_TRACE(value.dump());
    EXPECT_EQ(exactInteger(value, 1), exact);
    EXPECT_EQ(integerPart(value, 0, 51216), part);
  }
  EXPECT_EQ(finiteNumber(Json(true)), std::nullopt);
  EXPECT_EQ(finiteNumber(Json(-kInfinity)), std::nullopt);
  EXPECT_EQ(finiteNumber(Json(2.5)), 2.5);
}

}  // namespace
}  // namespace tovrane
