#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tovrane::utf8 {

// Well-formed UTF-8 (no overlongs, surrogates or code points above U+10FFFF).
bool isValid(std::string_view text);

// The longest prefix of at most maxBytes bytes that ends on a character boundary.
// Input is assumed valid; an invalid tail is dropped rather than cut through.
std::string_view prefixBytes(std::string_view text, std::size_t maxBytes);

// The first maxBytes bytes; a character broken by the cut becomes U+FFFD. Invalid input
// sequences become U+FFFD too.
std::string prefixBytesReplacingBroken(std::string_view text, std::size_t maxBytes);

// Extended grapheme clusters (what a user sees as one character).
std::size_t graphemeCount(std::string_view text);
// The first maxGraphemes grapheme clusters.
std::string_view graphemePrefix(std::string_view text, std::size_t maxGraphemes);

// Unicode Normalization Form C.
std::string nfc(std::string_view text);

// Number of UTF-16 code units (the length unit of many platform string APIs).
std::size_t utf16Length(std::string_view text);

}  // namespace tovrane::utf8
