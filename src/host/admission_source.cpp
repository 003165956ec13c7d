/*
 * Reduces a host text to one canonical key, so different spellings of an address count together.
 */
#include "host/admission_source.h"

#include <algorithm>

#include "reach/ip_address.h"

namespace tovrane {

std::string admissionSource(std::string_view host) {
  host = host.substr(0, host.find('%'));
  if (const auto v4 = parseIPv4Address(host)) return addressText(*v4);
  if (auto v6 = parseIPv6Address(host)) {
    // Clears the lower 64 bits, leaving the network prefix.
    std::fill(v6->begin() + 8, v6->end(), std::uint8_t{0});
    return addressText(*v6) + "/64";
  }
  return std::string(host);
}

}  // namespace tovrane
