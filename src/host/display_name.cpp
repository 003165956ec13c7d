#include "host/display_name.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/utf8.h"

namespace tovrane {

namespace {

std::string_view trimWhitespace(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t start = 0;
  while (start < length) {
    std::int32_t next = start;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (!u_isUWhiteSpace(c)) break;
    start = next;
  }
  std::int32_t end = length;
  while (end > start) {
    std::int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, start, previous, c);
    if (!u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

// The most whole grapheme clusters that fit: a byte cut alone could leave a base letter
// without its combining accent, or half of a flag.
std::string_view wholeCharactersWithin(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  for (std::size_t count = utf8::graphemeCount(utf8::prefixBytes(text, maxBytes)); count > 0;
       --count) {
    const std::string_view prefix = utf8::graphemePrefix(text, count);
    if (prefix.size() <= maxBytes) return prefix;
  }
  return text.substr(0, 0);
}

}  // namespace

std::string cleanDisplayName(std::string_view name) {
  std::string valid;
  if (!utf8::isValid(name)) {
    valid = utf8::prefixBytesReplacingBroken(name, name.size() * 3);
    name = valid;
  }
  return std::string(wholeCharactersWithin(trimWhitespace(name), kDisplayNameMaxBytes));
}

}  // namespace tovrane
