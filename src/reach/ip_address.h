#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovrane {

// Address bytes in network order.
using IPv4Bytes = std::array<std::uint8_t, 4>;
using IPv6Bytes = std::array<std::uint8_t, 16>;

// Numeric literals only: no host name is ever resolved. All functions are pure and thread-safe.

// Exactly four dot-separated decimal numbers 0...255, without leading zeros, spaces or a port.
std::optional<IPv4Bytes> parseIPv4Address(std::string_view text);

// An IPv6 literal, also with a dotted IPv4 tail (::ffff:192.0.2.1); brackets, a zone suffix
// ("%eth0") and a port are refused.
std::optional<IPv6Bytes> parseIPv6Address(std::string_view text);

// Dotted decimal, respectively the compressed lower-case IPv6 form.
std::string addressText(const IPv4Bytes& bytes);
std::string addressText(const IPv6Bytes& bytes);

// The canonical text of an address literal: dotted decimal for IPv4, otherwise the compressed
// lower-case IPv6 form. Nothing for text that is not an address literal.
std::optional<std::string> normalizeAddress(std::string_view text);

}  // namespace tovrane
