/*
 * Gathers the status texts into one table, built on the first call; a text added to the header
 * must also join kKeys.
 */
#include "trust/nearby_texts.h"

#include <array>

namespace tovrane::nearby_text {

namespace {
constexpr std::array<std::string_view, 2> kKeys = {kInvitationSent, kSearchFailed};
}  // namespace

const l10n::TextTable& table() {
  static const l10n::TextTable kTable{"nearby", l10n::StringsTable::host, kKeys};
  return kTable;
}

}  // namespace tovrane::nearby_text
