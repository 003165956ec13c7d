#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tovrane {

// Longest display name sent to a phone, in UTF-8 bytes.
inline constexpr std::size_t kDisplayNameMaxBytes = 64;

// A display name as sent to the phone: blanks and line breaks trimmed from both ends, then cut
// to whole user-perceived characters within kDisplayNameMaxBytes. Malformed UTF-8 becomes U+FFFD
// so the name always serialises.
std::string cleanDisplayName(std::string_view name);

}  // namespace tovrane
