#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tovrane {

// The value of the Bonjour TXT key "name": the computer's name cut to its first 80 characters,
// and further to at most 250 bytes on a character boundary, because a DNS-SD TXT string holds
// at most 255 bytes including "name=".
inline constexpr std::size_t kBonjourNameMaxCharacters = 80;
inline constexpr std::size_t kBonjourNameMaxBytes = 250;

std::string bonjourNameTxtValue(std::string_view computerName);

}  // namespace tovrane
