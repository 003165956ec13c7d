/*
 * Builds NAT-PMP requests byte by byte and decodes the answers; sending and receiving are left to
 * the caller. Both parsers start with isSuccessAnswer, whose exact size check keeps their later
 * reads at fixed offsets in range.
 */
#include "reach/natpmp_messages.h"

#include "reach/ip_address.h"
#include "reach/wire_bytes.h"

namespace tovrane {

namespace {

constexpr std::uint8_t kVersion = 0;
constexpr std::uint8_t kPublicAddressOpcode = 0;
constexpr std::uint8_t kMapTCPOpcode = 2;
constexpr std::uint8_t kAnswerBit = 128;

// Size, version, answer opcode and a zero result code, in that order.
bool isSuccessAnswer(std::span<const std::uint8_t> bytes, std::size_t size, std::uint8_t opcode) {
  // The size is compared first, so a short or empty answer is refused before it is indexed. An
  // answer to opcode 2 must carry 2 | 128 = 130.
  return bytes.size() == size && bytes[0] == kVersion && bytes[1] == (opcode | kAnswerBit) &&
         readUInt16(bytes, 2) == 0;
}

}  // namespace

std::vector<std::uint8_t> natpmpAddressRequest() { return {kVersion, kPublicAddressOpcode}; }

std::vector<std::uint8_t> natpmpMappingRequest(std::uint16_t internalPort,
                                               std::uint16_t externalPort,
                                               std::uint32_t lifetimeSeconds) {
  std::vector<std::uint8_t> request = {kVersion, kMapTCPOpcode, 0, 0};
  appendUInt16(request, internalPort);
  appendUInt16(request, externalPort);
  appendUInt32(request, lifetimeSeconds);
  return request;
}

std::optional<std::string> parseNatpmpAddressResponse(std::span<const std::uint8_t> bytes) {
  if (!isSuccessAnswer(bytes, 12, kPublicAddressOpcode)) return std::nullopt;
  return addressText(IPv4Bytes{bytes[8], bytes[9], bytes[10], bytes[11]});
}

std::optional<NatpmpMapping> parseNatpmpMappingResponse(std::span<const std::uint8_t> bytes,
                                                        std::uint16_t internalPort) {
  if (!isSuccessAnswer(bytes, 16, kMapTCPOpcode)) return std::nullopt;
  // The echoed internal port ties the answer to its request. The external port is returned, not
  // compared, since the router may grant another one.
  if (readUInt16(bytes, 8) != internalPort) return std::nullopt;
  return NatpmpMapping{readUInt16(bytes, 10), readUInt32(bytes, 12)};
}

}  // namespace tovrane
