#pragma once

#include <cstdint>
#include <string>

namespace tovrane {

// Where a TCP peer listens: a numeric IPv4 or IPv6 address with its port. A link-local IPv6
// address (fe80::/10) is only meaningful on one interface, so it carries that interface's index
// as its scope id; every other address has scope id 0.
struct SocketAddress {
  std::string address;  // "192.168.1.20", "fe80::1c2:3ff:fe44:5566" (no "%scope" suffix)
  std::uint32_t scopeId = 0;
  std::uint16_t port = 0;

  bool operator==(const SocketAddress&) const = default;
};

}  // namespace tovrane
