#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovrane {

// A host and port that a phone on the internet can connect to.
struct PublicEndpoint {
  std::string host;  // normalised address literal
  std::uint16_t port = 0;

  bool operator==(const PublicEndpoint&) const = default;
};

// The normalised host with the port, when the port lies in 1...65535 and the host is a global
// address literal; otherwise nothing. Names are never resolved.
std::optional<PublicEndpoint> publicEndpoint(std::string_view host, std::int64_t port);

// "host:port", with the host in brackets when it contains ":" (IPv6).
std::string endpointText(std::string_view host, std::uint16_t port);

}  // namespace tovrane
