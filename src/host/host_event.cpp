/*
 * Turns arbitrary bytes into one short line of valid UTF-8: broken sequences are replaced, line
 * feeds become spaces, blanks at both ends go, and the rest is cut to a byte limit between
 * graphemes.
 */
#include "host/host_event.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "base/utf8.h"

namespace tovrane {
namespace {

bool isTrimmed(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

std::string_view trimmed(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t start = 0;
  while (start < length) {
    int32_t next = start;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (!isTrimmed(c)) break;
    // Moves on only past a blank character, so start stays on a character boundary; text made up
    // of blanks ends as an empty view.
    start = next;
  }
  int32_t end = length;
  while (end > start) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, start, previous, c);
    if (!isTrimmed(c)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

}  // namespace

std::string HostEvent::clip(std::string_view text, std::size_t limitBytes) {
  std::string normalised = utf8::isValid(text)
                               ? std::string(text)
                               : utf8::prefixBytesReplacingBroken(text, std::string_view::npos);
  std::replace(normalised.begin(), normalised.end(), '\n', ' ');
  // Trimmed before the cut, so leading blanks use up none of the limit. The cut itself may leave a
  // blank at the end.
  return std::string(utf8::graphemePrefixWithinBytes(trimmed(normalised), limitBytes));
}

}  // namespace tovrane
