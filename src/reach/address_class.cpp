/*
 * Sorts address literals into classes by testing their leading bytes against fixed ranges, where
 * the first match decides. Text is parsed as IPv4, then as IPv6, and the byte functions do the
 * rest; an IPv4-mapped IPv6 address goes back through the IPv4 rules. What no test catches is
 * global for IPv4 but privateUse for IPv6.
 */
#include "reach/address_class.h"

#include <algorithm>

namespace tovrane {

AddressClass classifyIPv4(const IPv4Bytes& bytes) {
  const auto [b0, b1, b2, b3] = bytes;
  (void)b3;
  if (b0 == 0) return AddressClass::unspecified;
  if (b0 == 10) return AddressClass::privateUse;
  if (b0 == 127) return AddressClass::loopback;
  if (b0 == 192 && b1 == 168) return AddressClass::privateUse;
  if (b0 == 100 && b1 >= 64 && b1 <= 127) return AddressClass::sharedCGNAT;
  if (b0 == 169 && b1 == 254) return AddressClass::linkLocal;
  if (b0 == 172 && b1 >= 16 && b1 <= 31) return AddressClass::privateUse;
  if (b0 == 192 && b1 == 0 && (b2 == 0 || b2 == 2)) return AddressClass::privateUse;
  // Documentation and benchmarking ranges.
  if ((b0 == 198 && b1 == 51 && b2 == 100) || (b0 == 203 && b1 == 0 && b2 == 113) ||
      (b0 == 198 && (b1 == 18 || b1 == 19))) {
    return AddressClass::privateUse;
  }
  return b0 < 224 ? AddressClass::global : AddressClass::multicastOrReserved;
}

AddressClass classifyIPv6(const IPv6Bytes& bytes) {
  const auto allZero = [&](std::size_t from, std::size_t to) {
    return std::all_of(bytes.begin() + from, bytes.begin() + to, [](auto b) { return b == 0; });
  };
  if (allZero(0, 16)) return AddressClass::unspecified;
  const std::uint8_t b0 = bytes[0];
  if (b0 == 0xff) return AddressClass::multicastOrReserved;
  if (b0 == 0xfe) {
    // The mask keeps the top two bits of the second byte: fe80 to febf give 0x80 and are
    // link-local, fec0 gives 0xc0 and is not.
    return (bytes[1] & 0xc0) == 0x80 ? AddressClass::linkLocal : AddressClass::privateUse;
  }
  if (b0 == 0) {
    if (allZero(1, 15) && bytes[15] == 1) return AddressClass::loopback;
    if (allZero(1, 10) && bytes[10] == 0xff && bytes[11] == 0xff) {
      return classifyIPv4({bytes[12], bytes[13], bytes[14], bytes[15]});
    }
    return AddressClass::privateUse;
  }
  if (b0 == 0xfc || b0 == 0xfd) return AddressClass::privateUse;
  if (b0 == 0x20 && bytes[1] == 0x01 && bytes[2] == 0x0d && bytes[3] == 0xb8) {
    return AddressClass::privateUse;
  }
  // Global means 2000::/3, first bytes 0x20 to 0x3f, so the 2001:db8 range inside it has to be
  // taken out before this line.
  return (b0 & 0xe0) == 0x20 ? AddressClass::global : AddressClass::privateUse;
}

AddressClass classifyAddress(std::string_view text) {
  if (const auto v4 = parseIPv4Address(text)) return classifyIPv4(*v4);
  if (const auto v6 = parseIPv6Address(text)) return classifyIPv6(*v6);
  return AddressClass::invalid;
}

}  // namespace tovrane
