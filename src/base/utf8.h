#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tovrane::utf8 {

// Well-formed UTF-8 (no overlongs, surrogates or code points above U+10FFFF).
bool isValid(std::string_view text);

// The longest prefix of at most maxBytes bytes that ends on a character boundary. The result
// is always well-formed: it also stops before the first ill-formed sequence of the input.
std::string_view prefixBytes(std::string_view text, std::size_t maxBytes);

// The first maxBytes bytes; a character broken by the cut becomes one U+FFFD, so the result
// may end up to 2 bytes longer than maxBytes. Ill-formed input is first read as text with each
// ill-formed sequence replaced by U+FFFD, so such bytes cannot make the result grow further.
std::string prefixBytesReplacingBroken(std::string_view text, std::size_t maxBytes);

// Extended grapheme clusters (what a user sees as one character). An ill-formed byte counts
// as a U+FFFD of its own.
std::size_t graphemeCount(std::string_view text);
// The first maxGraphemes grapheme clusters.
std::string_view graphemePrefix(std::string_view text, std::size_t maxGraphemes);
// The longest run of whole grapheme clusters from the start that fits in maxBytes bytes.
std::string_view graphemePrefixWithinBytes(std::string_view text, std::size_t maxBytes);
// Calls visit with each grapheme cluster in order until it returns false. False when the text
// could not be segmented (then nothing was visited).
bool forEachGrapheme(std::string_view text, const std::function<bool(std::string_view)>& visit);

// The text without the leading and trailing characters for which isTrimmed answers true. An
// ill-formed byte is never trimmed.
std::string_view trim(std::string_view text, bool (*isTrimmed)(char32_t));

// Unicode Normalization Form C.
std::string nfc(std::string_view text);

// Number of UTF-16 code units (the length unit of many platform string APIs).
std::size_t utf16Length(std::string_view text);

// Appends the UTF-8 form of one Unicode scalar value (surrogates and values above U+10FFFF
// become U+FFFD).
void append(std::string& out, char32_t codePoint);

}  // namespace tovrane::utf8
