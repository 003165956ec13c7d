/*
 * Translates a host status line by recognising its source text. Known error prefixes are tried
 * first, then the whole texts, and a status that matches neither comes back unchanged. The same
 * constants are what is compared and what is looked up, so a changed wording must change in the
 * translation files too.
 */
#include "l10n/status_texts.h"

#include <algorithm>
#include <array>

#include "l10n/isolated_data.h"
#include "l10n/translations.h"

namespace tovrane {
namespace {

namespace text = status_text;
using l10n::StringsTable;

struct PrefixFormat {
  std::string_view prefix;
  std::string_view format;
};

// No prefix begins another, so at most one applies.
constexpr std::array<PrefixFormat, 3> kPrefixFormats{{
    {text::kStartupErrorPrefix, text::kStartupErrorFormat},
    {text::kNetworkErrorPrefix, text::kNetworkErrorFormat},
    {text::kLoginItemErrorPrefix, text::kLoginItemErrorFormat},
}};

constexpr std::array<std::string_view, 5> kWholeTexts{
    text::kStarting,      text::kReachableOnLocalNetwork, text::kApproveLoginItem,
    text::kStartsAtLogin, text::kStartManually,
};

// The error texts are listed by their formats, because the format and not the bare prefix is the
// key looked up.
constexpr std::array<std::string_view, 10> kKeys{
    text::kStarting,           text::kReachableOnLocalNetwork,
    text::kApproveLoginItem,   text::kStartsAtLogin,
    text::kStartManually,      text::kStartupErrorFormat,
    text::kNetworkErrorFormat, text::kLoginItemErrorFormat,
    text::kCertificateExpired, text::kSystemLanguageChoice,
};

constexpr l10n::TextTable kStatusTexts{"status", StringsTable::host, kKeys};

}  // namespace

const l10n::TextTable& statusTexts() { return kStatusTexts; }

std::string localizedStatusText(const Translations& translations, std::string_view status,
                                AppLanguage language) {
  for (const auto& [prefix, format] : kPrefixFormats) {
    if (!status.starts_with(prefix)) continue;
    // The error's own words are data inside the translated text; only the expired-certificate
    // reason is a text of ours.
    std::string rest = isolatedData(status.substr(prefix.size()), language);
    // The comparison uses the raw remainder, since rest has already been through isolatedData.
    if (status.substr(prefix.size()) == text::kCertificateExpiredReason) {
      rest = translations.lookup(StringsTable::host, text::kCertificateExpired, language);
    }
    // With "Hálózati hiba: timeout" the remainder "timeout" fills the "%@" of the translated
    // format. A "%@" inside the error's words is not expanded, because arguments are not scanned.
    const std::array<std::string, 1> arguments{std::move(rest)};
    return formatPlaceholders(translations.lookup(StringsTable::host, format, language), arguments);
  }
  if (std::find(kWholeTexts.begin(), kWholeTexts.end(), status) != kWholeTexts.end()) {
    return translations.lookup(StringsTable::host, status, language);
  }
  return std::string(status);
}

}  // namespace tovrane
