/*
 * Accepts a host and port as a public endpoint only after normalising and classifying the host,
 * and writes endpoints as text.
 */
#include "reach/endpoint_text.h"

#include "reach/address_class.h"
#include "reach/ip_address.h"

namespace tovrane {

std::optional<PublicEndpoint> publicEndpoint(std::string_view host, std::int64_t port) {
  // Tested at full width, because the cast below would turn 65537 into 1.
  if (port < 1 || port > 65535) return std::nullopt;
  auto normalized = normalizeAddress(host);
  if (!normalized || classifyAddress(*normalized) != AddressClass::global) return std::nullopt;
  return PublicEndpoint{std::move(*normalized), static_cast<std::uint16_t>(port)};
}

std::string endpointText(std::string_view host, std::uint16_t port) {
  const std::string portText = std::to_string(port);
  if (host.find(':') != std::string_view::npos) {
    return "[" + std::string(host) + "]:" + portText;
  }
  return std::string(host) + ":" + portText;
}

}  // namespace tovrane
