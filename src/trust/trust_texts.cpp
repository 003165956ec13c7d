/*
 * Gathers the certificate messages into one table, built on the first call and shared afterwards;
 * a new text must also be added to kKeys.
 */
#include "trust/trust_texts.h"

#include <array>

namespace tovrane::trust_texts {

namespace {
constexpr std::array<std::string_view, 3> kKeys = {
    kCertificateInvalid,
    kCertificateExpired,
    kCertificateNotYetValid,
};
}  // namespace

const l10n::TextTable& table() {
  static const l10n::TextTable kTable{"trust", l10n::StringsTable::localizable, kKeys};
  return kTable;
}

}  // namespace tovrane::trust_texts
