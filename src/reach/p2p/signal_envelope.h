#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "reach/p2p/signal_keys.h"

namespace tovrane::P2PSignal {

enum class Kind { offer, answer };

std::string_view kindText(Kind kind);
std::optional<Kind> kindFromText(std::string_view text);

// Replay key (kind text + session text) to the time, in seconds since 1970, at which it was
// accepted. One per topic, owned by the caller.
using SeenMap = std::map<std::string, double>;

struct Opened {
  Kind kind;
  std::string session;
  std::string sdp;
};

inline constexpr std::size_t kLongestSealedText = 3500;
inline constexpr std::size_t kLongestOpenedText = 4096;
inline constexpr std::size_t kLargestSDP = 16384;
inline constexpr double kLargestClockDifference = 120;
inline constexpr double kReplayWindow = 240;

// The relay text of one offer or answer, sealed under the device's keys; nullopt when it cannot
// be made (compression, serialisation or encryption failed, or the text would be too long).
std::optional<std::string> seal(Kind kind, std::string_view session, std::string_view sdp,
                                const Keys& keys, double now);

// Opens a relay text of the expected kind; nullopt for anything unreadable, forged, stale or
// already seen. `seen` is pruned and updated only once the text has passed every other check.
std::optional<Opened> open(std::string_view text, Kind expected, const Keys& keys, double now,
                           SeenMap& seen);

}  // namespace tovrane::P2PSignal
