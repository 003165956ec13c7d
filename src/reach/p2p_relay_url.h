#pragma once

#include <string>
#include <string_view>

#include "platform/settings.h"

namespace tovrane {

inline constexpr std::string_view kP2PRelayURLKey = "p2pRelayURL";
inline constexpr std::string_view kDefaultP2PRelayURL = "https://ntfy.sh";

// The setting "p2pRelayURL": the base URL of the signalling relay, without trailing slashes.
// Absent, not a text or empty, the public ntfy server.
std::string p2pRelayURL(const Settings& settings);

}  // namespace tovrane
