#pragma once

#include <string_view>

#include "l10n/text_table.h"

namespace tovrane::trust_texts {

// English source texts of the trust area; each is a key of the default translation table.
inline constexpr std::string_view kCertificateInvalid =
    "The Mac security certificate could not be checked.";
inline constexpr std::string_view kCertificateExpired = "The Mac security certificate has expired.";
inline constexpr std::string_view kCertificateNotYetValid =
    "The Mac security certificate is not valid yet. Check the date and time on both devices.";

// Every text above, for the check that each has its translations.
const l10n::TextTable& table();

}  // namespace tovrane::trust_texts
