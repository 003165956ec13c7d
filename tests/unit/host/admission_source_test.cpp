/*
 * Checks that an IPv4 host is kept as it is, an IPv6 host is cut to its first 64 bits in lower
 * case without the zone, and other text comes back unchanged.
 */
#include "host/admission_source.h"

#include <gtest/gtest.h>

namespace tovrane {
namespace {

TEST(AdmissionSource, IsTheIPv4AddressOrTheIPv6Slash64) {
  const std::pair<const char*, const char*> cases[] = {
      {"192.168.1.20", "192.168.1.20"},
      {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
      {"2001:DB8:1:2::1", "2001:db8:1:2::/64"},
      {"fe80::1%eth0", "fe80::/64"},
      {"::1", "::/64"},
      {"not an address", "not an address"},
  };
  for (const auto& [host, source] : cases) EXPECT_EQ(admissionSource(host), source) << host;
}

}  // namespace
}  // namespace tovrane
