#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tovrane {

// The levels saved when an output without a usable mute was muted by zeroing its volume: per
// device identifier, per element, the level (0...1) to restore.
using MutedLevels = std::map<std::string, std::map<std::uint32_t, float>>;

namespace muted_levels {

inline constexpr std::size_t kMaxBytes = 262'144;
inline constexpr std::size_t kMaxDevices = 64;
inline constexpr std::size_t kMaxElements = 129;

// The stored text: a JSON object keyed by device identifier whose values alternate element and
// level, [element, level, element, level, ...].
std::string encode(const MutedLevels& levels);
// Nothing when any limit is broken: more than kMaxBytes, not that shape, more than kMaxDevices
// devices or kMaxElements elements for one, an element that is no unsigned 32-bit integer, a
// level that is not a finite number within 0...1.
std::optional<MutedLevels> decode(std::string_view text);

}  // namespace muted_levels

}  // namespace tovrane
