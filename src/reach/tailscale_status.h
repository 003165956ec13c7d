#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovrane {

// Reading `tailscale status --json`. Pure and thread-safe.

inline constexpr std::size_t kLargestTailscaleStatus = 1048576;

// A MagicDNS name under `suffix` ("ts.net"), lower case without the final dot, or a tailnet
// IPv4 address in 100.64.0.0/10 without leading zeros; nothing for anything else.
std::optional<std::string> normalizedMagicDNSName(std::string_view text, std::string_view suffix);

// This computer's tailnet host from the tool's output: its MagicDNS name unless MagicDNS is
// switched off, else its first tailnet IPv4 address; nothing unless the backend is running.
std::optional<std::string> parseTailscaleStatus(std::string_view output, std::string_view suffix);

}  // namespace tovrane
