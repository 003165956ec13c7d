#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tovrane {

// The line that invites a nearby phone to pair with this computer: it names the DNS-SD service
// the phone should connect to.
struct PairingInvitation {
  static constexpr std::string_view kType = "pairingOffer";
  static constexpr int kVersion = 1;
  // The longest JSON text sent, without its closing 0x0A.
  static constexpr std::size_t kMaxEncodedBytes = 1023;

  std::string type{kType};
  int version = kVersion;
  std::string serviceName;  // this computer's registered service name
  std::string name;         // this computer's display name

  // Compact JSON with the keys "type", "version", "serviceName" and "name"; nothing when a text
  // is not valid UTF-8.
  std::optional<std::string> encode() const;
  // Reads the same four keys, all required with their kinds; other keys are ignored.
  static std::optional<PairingInvitation> decode(std::string_view json);

  bool operator==(const PairingInvitation&) const = default;
};

}  // namespace tovrane
