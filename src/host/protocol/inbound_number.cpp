/*
 * Reads JSON numbers as doubles or as bounded 64-bit integers and returns nothing for a value that
 * does not fit. Integers are compared as integers, while doubles go through integerInRange, which
 * checks the range before it converts. integerPart prepares Booleans and fractions and then uses
 * the same checks.
 */
#include "host/protocol/inbound_number.h"

#include <cmath>

namespace tovrane {
namespace {

// 2^63: every double in [-2^63, 2^63) converts to int64 without overflow.
constexpr double kTwoPow63 = 9223372036854775808.0;

std::optional<std::int64_t> within(std::int64_t value, std::int64_t lo, std::int64_t hi) {
  if (value < lo || value > hi) return std::nullopt;
  return value;
}

std::optional<std::int64_t> unsignedWithin(std::uint64_t value, std::int64_t lo, std::int64_t hi) {
  // Refused before the cast, which would wrap: 2^64 - 1 would become -1 and pass a range such as
  // [-5, 5].
  if (value > static_cast<std::uint64_t>(kInt64Max)) return std::nullopt;
  return within(static_cast<std::int64_t>(value), lo, hi);
}

}  // namespace

std::optional<double> finiteNumber(const nlohmann::json& value) {
  if (!value.is_number()) return std::nullopt;
  const double number = value.get<double>();
  if (!std::isfinite(number)) return std::nullopt;
  return number;
}

std::optional<std::int64_t> integerInRange(double value, std::int64_t lo, std::int64_t hi) {
  // The negated test also refuses NaN.
  if (!(value >= -kTwoPow63 && value < kTwoPow63) || value != std::trunc(value)) {
    return std::nullopt;
  }
  return within(static_cast<std::int64_t>(value), lo, hi);
}

std::optional<std::int64_t> exactInteger(const nlohmann::json& value, std::int64_t lo,
                                         std::int64_t hi) {
  switch (value.type()) {
    case nlohmann::json::value_t::number_integer:
      return within(value.get<std::int64_t>(), lo, hi);
    case nlohmann::json::value_t::number_unsigned:
      return unsignedWithin(value.get<std::uint64_t>(), lo, hi);
    case nlohmann::json::value_t::number_float:
      return integerInRange(value.get<double>(), lo, hi);
    default:
      return std::nullopt;
  }
}

std::optional<std::int64_t> integerPart(const nlohmann::json& value, std::int64_t lo,
                                        std::int64_t hi) {
  if (value.is_boolean()) return within(value.get<bool>() ? 1 : 0, lo, hi);
  // Truncation comes before the range check, so -0.5 passes a lower bound of 0 and -2.7 counts as
  // -2. Infinity stays infinite and is refused.
  if (value.is_number_float()) return integerInRange(std::trunc(value.get<double>()), lo, hi);
  return exactInteger(value, lo, hi);
}

}  // namespace tovrane
