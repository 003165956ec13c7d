#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tovrane {

// STUN Binding (RFC 5389) without attributes in the request. Pure and thread-safe.

using StunTransactionID = std::array<std::uint8_t, 12>;

std::vector<std::uint8_t> stunBindingRequest(const StunTransactionID& transaction);

struct StunMappedAddress {
  // Dotted IPv4, or the canonical IPv6 text.
  std::string address;
  std::uint16_t port = 0;
  bool operator==(const StunMappedAddress&) const = default;
};

// The first XOR-MAPPED-ADDRESS, else the last MAPPED-ADDRESS, of a success answer to the
// transaction. A malformed attribute anywhere refuses the whole answer.
std::optional<StunMappedAddress> parseStunBindingResponse(std::span<const std::uint8_t> bytes,
                                                          const StunTransactionID& transaction);

}  // namespace tovrane
