#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tovrane {

// NAT-PMP (RFC 6886): the router's public address and TCP port mappings. Pure and thread-safe.

// Version 0, opcode 0.
std::vector<std::uint8_t> natpmpAddressRequest();
// Version 0, opcode 2 (TCP); external port and lifetime 0 delete the mapping.
std::vector<std::uint8_t> natpmpMappingRequest(std::uint16_t internalPort,
                                               std::uint16_t externalPort,
                                               std::uint32_t lifetimeSeconds);

// The public IPv4 address, dotted, from a 12-byte success answer.
std::optional<std::string> parseNatpmpAddressResponse(std::span<const std::uint8_t> bytes);

struct NatpmpMapping {
  std::uint16_t externalPort = 0;
  std::uint32_t lifetimeSeconds = 0;
  bool operator==(const NatpmpMapping&) const = default;
};

// The granted port and lifetime from a 16-byte success answer for the same internal port.
std::optional<NatpmpMapping> parseNatpmpMappingResponse(std::span<const std::uint8_t> bytes,
                                                        std::uint16_t internalPort);

}  // namespace tovrane
