#include "host/display_name.h"

#include <unicode/uchar.h>

#include "base/utf8.h"

namespace tovrane {

namespace {

bool isWhitespace(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

}  // namespace

std::string cleanDisplayName(std::string_view name) {
  std::string valid;
  if (!utf8::isValid(name)) {
    valid = utf8::prefixBytesReplacingBroken(name, name.size() * 3);
    name = valid;
  }
  // Whole grapheme clusters only: a byte cut alone could leave a base letter without its
  // combining accent, or half of a flag.
  return std::string(
      utf8::graphemePrefixWithinBytes(utf8::trim(name, isWhitespace), kDisplayNameMaxBytes));
}

}  // namespace tovrane
