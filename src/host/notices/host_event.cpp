/*
 * Brings event texts into one bounded, single-spaced-line-feed form, repairing the encoding before
 * anything looks at characters.
 */
#include "host/notices/host_event.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "base/utf8.h"

namespace tovrane {
namespace {

// A tab is a control character in Unicode, not a space separator, so it needs its own test.
bool isTrimmed(char32_t c) {
  return c == '\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

}  // namespace

std::string HostEvent::clip(std::string_view text, std::size_t limitBytes) {
  std::string normalised = utf8::isValid(text)
                               ? std::string(text)
                               : utf8::prefixBytesReplacingBroken(text, std::string_view::npos);
  // Done before trimming, so line feeds at either end are trimmed as blanks.
  std::replace(normalised.begin(), normalised.end(), '\n', ' ');
  return std::string(
      utf8::graphemePrefixWithinBytes(utf8::trim(normalised, isTrimmed), limitBytes));
}

}  // namespace tovrane
