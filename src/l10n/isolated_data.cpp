/*
 * Wraps data in directional isolates when the language is written right to left, and returns a
 * plain copy otherwise.
 */
#include "l10n/isolated_data.h"

namespace tovrane {

bool isRightToLeft(AppLanguage language) {
  switch (language) {
    case AppLanguage::ar:
    case AppLanguage::fa:
    case AppLanguage::he:
    case AppLanguage::ur:
      return true;
    // The system choice lands here too and counts as left to right, so callers should pass a
    // resolved language.
    default:
      return false;
  }
}

std::string isolatedData(std::string_view data, AppLanguage language) {
  if (!isRightToLeft(language)) return std::string(data);
  constexpr std::string_view kFirstStrongIsolate = "\u2068";
  constexpr std::string_view kPopDirectionalIsolate = "\u2069";
  std::string isolated;
  // Each mark takes three bytes in UTF-8, so "/tmp/x" needs 6 + 3 + 3 = 12.
  isolated.reserve(data.size() + kFirstStrongIsolate.size() + kPopDirectionalIsolate.size());
  isolated.append(kFirstStrongIsolate).append(data).append(kPopDirectionalIsolate);
  return isolated;
}

}  // namespace tovrane
