#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/settings.h"

namespace tovrane {

// A STUN server asked, in the user's order, for the public address this computer is seen from.
struct StunServer {
  std::string host{};
  std::uint16_t port = 0;
  bool operator==(const StunServer&) const = default;
};

inline constexpr std::string_view kStunServersKey = "stunServers";

// "host:port" with a port from 1 to 65535; an IPv6 host is written in brackets.
std::optional<StunServer> parseStunServer(std::string_view text);

// The three public servers used while the setting is absent.
const std::vector<StunServer>& defaultStunServers();

// The setting "stunServers": an array of "host:port" texts, entries that are not such texts
// skipped. Absent or not an array, three public servers; an empty array means none at all.
std::vector<StunServer> stunServers(const Settings& settings);

// The server as an ICE "stun:" URL.
std::string stunURL(const StunServer& server);

}  // namespace tovrane
