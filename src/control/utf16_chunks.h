#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tovrane {

// Text is typed in pieces of at most this many UTF-16 code units.
inline constexpr std::size_t kTextChunkUnits = 20;

// The UTF-16 code units of UTF-8 text; an ill-formed sequence becomes U+FFFD.
std::u16string utf16Units(std::string_view utf8);

// Cuts UTF-16 text into pieces of 20 code units, or 19 where a surrogate pair would straddle the
// cut, so that no character is split; the last piece holds the rest. An unpaired surrogate is
// never moved. Empty text gives no pieces.
std::vector<std::u16string> utf16Chunks(std::u16string_view units);

}  // namespace tovrane
