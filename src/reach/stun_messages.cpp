/*
 * Builds a STUN Binding request and extracts the public address from the answer. The transaction
 * id chosen by the caller goes into the request and must come back in the answer; together with
 * the cookie it also unmasks XOR-coded addresses. The parser checks the header first, then walks
 * the attributes, with each length tested before its value is read.
 */
#include "reach/stun_messages.h"

#include <algorithm>

#include "reach/ip_address.h"
#include "reach/wire_bytes.h"

namespace tovrane {

namespace {

constexpr std::uint16_t kBindingRequest = 0x0001;
constexpr std::uint16_t kBindingSuccess = 0x0101;
constexpr std::uint16_t kMappedAddress = 0x0001;
constexpr std::uint16_t kXorMappedAddress = 0x0020;
constexpr std::array<std::uint8_t, 4> kMagicCookie = {0x21, 0x12, 0xa4, 0x42};
constexpr std::size_t kHeaderSize = 20;
constexpr std::size_t kLargestAnswer = 1024;
constexpr std::uint8_t kFamilyIPv4 = 1;
constexpr std::uint8_t kFamilyIPv6 = 2;

// The value of an address attribute; in the XOR form, `mask` is the cookie followed by the
// transaction id, and the port is masked with the cookie's first two bytes.
std::optional<StunMappedAddress> decodeAddress(std::span<const std::uint8_t> value, bool xored,
                                               std::span<const std::uint8_t, 16> mask) {
  // The layout is a zero byte, the family, two bytes of port and then the address, so 8 bytes is
  // the smallest form, that of IPv4.
  if (value.size() < 8 || value[0] != 0) return std::nullopt;
  const std::uint8_t family = value[1];
  std::uint16_t port = readUInt16(value, 2);
  // A masked port 0xa147 gives 0xa147 ^ 0x2112 = 0x8055, which is 32853.
  if (xored) port ^= readUInt16(mask, 0);
  const auto unmask = [&](std::size_t index) {
    return static_cast<std::uint8_t>(value[4 + index] ^ (xored ? mask[index] : 0));
  };
  // The size must fit the family exactly: 4 + 4 bytes for IPv4, 4 + 16 for IPv6. This also keeps
  // the index within the 16 mask bytes.
  if (family == kFamilyIPv4 && value.size() == 8) {
    return StunMappedAddress{addressText(IPv4Bytes{unmask(0), unmask(1), unmask(2), unmask(3)}),
                             port};
  }
  if (family == kFamilyIPv6 && value.size() == 20) {
    IPv6Bytes address{};
    for (std::size_t index = 0; index < address.size(); ++index) address[index] = unmask(index);
    return StunMappedAddress{addressText(address), port};
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::uint8_t> stunBindingRequest(const StunTransactionID& transaction) {
  std::vector<std::uint8_t> request;
  request.reserve(kHeaderSize);
  appendUInt16(request, kBindingRequest);
  // The length field counts only what follows the 20-byte header, which is nothing here.
  appendUInt16(request, 0);
  request.insert(request.end(), kMagicCookie.begin(), kMagicCookie.end());
  request.insert(request.end(), transaction.begin(), transaction.end());
  return request;
}

std::optional<StunMappedAddress> parseStunBindingResponse(std::span<const std::uint8_t> bytes,
                                                          const StunTransactionID& transaction) {
  if (bytes.size() < kHeaderSize || bytes.size() > kLargestAnswer) return std::nullopt;
  // The size check above makes these header reads valid. The length field must match the datagram
  // exactly, so a truncated answer or one with extra bytes is refused.
  if (readUInt16(bytes, 0) != kBindingSuccess || readUInt16(bytes, 2) != bytes.size() - kHeaderSize ||
      !std::equal(kMagicCookie.begin(), kMagicCookie.end(), bytes.begin() + 4) ||
      !std::equal(transaction.begin(), transaction.end(), bytes.begin() + 8)) {
    return std::nullopt;
  }
  std::array<std::uint8_t, 16> mask{};
  std::copy(bytes.begin() + 4, bytes.begin() + kHeaderSize, mask.begin());
  std::optional<StunMappedAddress> mapped;
  std::size_t offset = kHeaderSize;
  while (bytes.size() - offset >= 4) {
    const std::uint16_t type = readUInt16(bytes, offset);
    const std::size_t length = readUInt16(bytes, offset + 2);
    const std::size_t valueStart = offset + 4;
    if (length > bytes.size() - valueStart) return std::nullopt;
    const auto value = bytes.subspan(valueStart, length);
    if (type == kXorMappedAddress) {
      // An XOR-coded address wins at once, even over a plain one read earlier. One that does not
      // decode is passed over.
      if (auto address = decodeAddress(value, true, mask)) return address;
    } else if (type == kMappedAddress) {
      if (auto address = decodeAddress(value, false, mask)) mapped = std::move(address);
    }
    // Values are padded to a multiple of 4 bytes: a length of 5 advances by 8, a length of 8 by 8.
    offset = valueStart + (length + 3) / 4 * 4;
    // The last value may lack its padding, which puts the offset past the end. Without this check
    // the unsigned subtraction in the loop condition would wrap to a huge number.
    if (offset >= bytes.size()) break;
  }
  return mapped;
}

}  // namespace tovrane
