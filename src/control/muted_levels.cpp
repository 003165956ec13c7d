/*
 * Converts the saved volume levels to JSON text and back. Decoding is all or nothing: one bad
 * device, element or level discards the whole text, so a caller never gets a partial map.
 */
#include "control/muted_levels.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace tovrane::muted_levels {

namespace {

// A number written with a fraction, such as 3.0, is refused, and so is 4294967296, one past the
// largest 32-bit value.
std::optional<std::uint32_t> elementNumber(const nlohmann::json& value) {
  std::uint64_t number = 0;
  if (value.is_number_unsigned()) {
    number = value.get<std::uint64_t>();
  } else if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    number = static_cast<std::uint64_t>(value.get<std::int64_t>());
  } else {
    return std::nullopt;
  }
  if (number > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(number);
}

std::optional<float> level(const nlohmann::json& value) {
  if (!value.is_number()) return std::nullopt;
  const double number = value.get<double>();
  // The range is tested on the double, before narrowing: 1.00000001 is refused here, though as a
  // float it would round to 1.
  if (!std::isfinite(number) || number < 0 || number > 1) return std::nullopt;
  return static_cast<float>(number);
}

}  // namespace

std::string encode(const MutedLevels& levels) {
  // Made an object explicitly, so that no levels give "{}"; a null value would be refused by
  // decode.
  nlohmann::json stored = nlohmann::json::object();
  for (const auto& [device, elements] : levels) {
    nlohmann::json pairs = nlohmann::json::array();
    for (const auto& [element, value] : elements) {
      pairs.push_back(element);
      pairs.push_back(value);
    }
    stored[device] = std::move(pairs);
  }
  return stored.dump();
}

std::optional<MutedLevels> decode(std::string_view text) {
  if (text.size() > kMaxBytes) return std::nullopt;
  // With exceptions off, malformed text gives a discarded value, which then fails the object test.
  const auto stored = nlohmann::json::parse(text, nullptr, false);
  if (!stored.is_object() || stored.size() > kMaxDevices) return std::nullopt;
  MutedLevels result;
  for (const auto& [device, pairs] : stored.items()) {
    // The even length is what keeps pairs[i + 1] in range below.
    if (!pairs.is_array() || pairs.size() % 2 != 0 || pairs.size() / 2 > kMaxElements) {
      return std::nullopt;
    }
    auto& elements = result[device];
    for (std::size_t i = 0; i < pairs.size(); i += 2) {
      const auto element = elementNumber(pairs[i]);
      const auto value = level(pairs[i + 1]);
      if (!element || !value) return std::nullopt;
      // A repeated element keeps its last level.
      elements[*element] = *value;
    }
  }
  return result;
}

}  // namespace tovrane::muted_levels
