#pragma once

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

namespace tovrane {

// Reading numbers a phone sent. A value is compared with its bounds before it becomes an
// integer, so 1e300 or infinity is refused instead of reaching an undefined conversion.

constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// A JSON number that is finite; a Boolean is not a number.
std::optional<double> finiteNumber(const nlohmann::json& value);

// `value` as an integer when it is whole and lies within [lo, hi].
std::optional<std::int64_t> integerInRange(double value, std::int64_t lo, std::int64_t hi);

// A JSON number (not a Boolean) that equals an integer within [lo, hi]; 64-bit integers are
// compared exactly, never through a double.
std::optional<std::int64_t> exactInteger(const nlohmann::json& value, std::int64_t lo = kInt64Min,
                                         std::int64_t hi = kInt64Max);

// The integer part (fraction dropped toward zero) of a JSON number, a Boolean counting as 0 or
// 1, when it lies within [lo, hi].
std::optional<std::int64_t> integerPart(const nlohmann::json& value, std::int64_t lo,
                                        std::int64_t hi);

}  // namespace tovrane
