/*
 * Formats a fingerprint for reading, for example "ab12cd34ef" as "AB12 CD34 EF".
 */
#include "host/fingerprint_display.h"

#include <cctype>

namespace tovrane {

std::string fingerprintForDisplay(std::string_view fingerprint) {
  constexpr std::size_t kGroup = 4;
  std::string shown;
  for (std::size_t offset = 0; offset < fingerprint.size(); offset += kGroup) {
    if (offset > 0) shown += ' ';
    for (const char c : fingerprint.substr(offset, kGroup)) {
      // toupper is undefined for negative values other than EOF, hence the unsigned char.
      shown += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  return shown;
}

}  // namespace tovrane
