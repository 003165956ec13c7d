#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrane::WakeOnLAN {

using MACBytes = std::array<std::uint8_t, 6>;

// A hardware address that can be woken: six groups of one or two hex digits separated by ':' or
// '-' (mixed, doubled, leading or trailing separators are tolerated), spaces and tabs around it
// ignored. The all-zero, the all-ones and group addresses are refused.
std::optional<MACBytes> parseMAC(std::string_view text);

// The canonical text "aa:bb:cc:dd:ee:ff" of an address parseMAC accepts.
std::optional<std::string> formatMAC(std::string_view text);
// The same for raw bytes, with the same refusals.
std::optional<std::string> formatMAC(const MACBytes& bytes);

// This computer's wake information as phones receive it.
struct Info {
  std::vector<std::string> macs;      // canonical, distinct, at most kMaximumMACs
  std::optional<std::string> ipv4;    // a valid IPv4 literal when present
  std::optional<bool> wakeOnNetwork;  // nothing when it could not be read

  static constexpr std::size_t kMaximumMACs = 4;

  Info() = default;
  // Normalises: invalid addresses are dropped, the rest made canonical, later duplicates dropped,
  // the first kMaximumMACs kept in order; an ipv4 text that is no IPv4 literal is dropped.
  Info(const std::vector<std::string>& addresses, std::optional<std::string> ipv4,
       std::optional<bool> wakeOnNetwork);

  // "wakeMACs" always; "lanIPv4" and "wakeOnNetwork" only when known.
  nlohmann::json dictionary() const;

  bool operator==(const Info&) const = default;
};

}  // namespace tovrane::WakeOnLAN
