/*
 * Cuts by characters first, then by bytes, so both limits hold for multi-byte names.
 */
#include "host/bonjour_txt.h"

#include "base/utf8.h"

namespace tovrane {

std::string bonjourNameTxtValue(std::string_view computerName) {
  return std::string(utf8::graphemePrefixWithinBytes(
      utf8::graphemePrefix(computerName, kBonjourNameMaxCharacters), kBonjourNameMaxBytes));
}

}  // namespace tovrane
