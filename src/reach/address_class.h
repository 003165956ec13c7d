#pragma once

#include <string_view>

#include "reach/ip_address.h"

namespace tovrane {

// The kind of an address literal. The order of the cases is part of the contract.
enum class AddressClass {
  loopback,
  linkLocal,
  privateUse,
  sharedCGNAT,
  multicastOrReserved,
  unspecified,
  global,
  invalid,
};

// Pure and thread-safe; names are never resolved.
AddressClass classifyIPv4(const IPv4Bytes& bytes);
// An IPv4-mapped address (::ffff:a.b.c.d) takes the class of its IPv4 part.
AddressClass classifyIPv6(const IPv6Bytes& bytes);
// IPv4 is tried first; text that is neither literal (a host name too) is `invalid`.
AddressClass classifyAddress(std::string_view text);

}  // namespace tovrane
