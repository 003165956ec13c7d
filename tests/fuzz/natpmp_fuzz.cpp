// NAT-PMP answers of any shape: an address answer yields a dotted literal, a mapping answer
// only for the internal port that was asked.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "reach/ip_address.h"
#include "reach/natpmp_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto address = tovrane::parseNatpmpAddressResponse(bytes);
  if (address && !tovrane::parseIPv4Address(*address)) std::abort();
  const auto mapping = tovrane::parseNatpmpMappingResponse(bytes, 47475);
  if (mapping && (size != 16 || data[8] != 0xb9 || data[9] != 0x73)) std::abort();
  return 0;
}
