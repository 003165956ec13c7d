#pragma once

#include <string_view>

#include "l10n/text_table.h"

namespace tovrane::nearby_text {

// The status texts of a nearby search or invitation. They are published in English; the panel
// shows their "Host" table translations.
inline constexpr std::string_view kInvitationSent = "Invitation sent. Continue on your iPhone.";
inline constexpr std::string_view kSearchFailed = "Device search failed. Try again.";

// Every text above, for the check that each has its translations.
const l10n::TextTable& table();

}  // namespace tovrane::nearby_text
