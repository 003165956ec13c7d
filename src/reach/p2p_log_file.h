#pragma once

#include <filesystem>
#include <string_view>

#include "base/clock.h"

namespace tovrane {

// The P2P route's own log, kept for the user: "$XDG_STATE_HOME/tovrane/Tovrane-p2p.log".
inline constexpr std::uintmax_t kLongestP2PLogFile = 64000;

// The log's place; empty when no home folder is known.
std::filesystem::path p2pLogPath();

// Appends "YYYY-MM-DDTHH:MM:SSZ text" as one whole line, from any thread. A file over 64,000
// bytes is deleted first. File errors are ignored: the log must never stop the route.
void appendP2PLogLine(const std::filesystem::path& file, std::string_view text, WallTime now);

}  // namespace tovrane
