/*
 * Pins down two helpers. publicEndpoint gives back a host in canonical text with its port, but
 * only for a global address literal and a port from 1 to 65535. endpointText just joins host and
 * port, also for addresses the first one refuses, such as 2001:db8::1.
 */
#include "reach/endpoint_text.h"

#include <gtest/gtest.h>

namespace tovrane {
namespace {

TEST(PublicEndpoint, KeepsGlobalHostsWithAUsablePort) {
  EXPECT_EQ(publicEndpoint("8.8.8.8", 47475), (PublicEndpoint{"8.8.8.8", 47475}));
  EXPECT_EQ(publicEndpoint("2A00:0:0:0:0:0:0:1", 1), (PublicEndpoint{"2a00::1", 1}));
  EXPECT_EQ(publicEndpoint("::ffff:8.8.8.8", 65535), (PublicEndpoint{"::ffff:8.8.8.8", 65535}));
}

TEST(PublicEndpoint, RefusesPortsOutsideTheRange) {
  // The values must stay 64-bit up to the range check: cut to 16 bits, -1 would turn into 65535, a
  // valid port.
  for (std::int64_t port :
       {std::int64_t{0}, std::int64_t{-1}, std::int64_t{65536}, std::int64_t{1} << 40}) {
    EXPECT_FALSE(publicEndpoint("8.8.8.8", port).has_value()) << port;
  }
}

TEST(PublicEndpoint, RefusesHostsThatAreNotGlobalLiterals) {
  for (const char* host :
       {"192.168.1.10", "169.254.1.1", "100.64.0.1", "127.0.0.1", "fe80::1", "2001:db8::1",
        "fd00::1", "::", "ff02::1", "224.0.0.1", "example.com", "[2a00::1]", "fe80::1%eth0", ""}) {
    EXPECT_FALSE(publicEndpoint(host, 47475).has_value()) << host;
  }
}

TEST(EndpointText, BracketsIPv6HostsOnly) {
  EXPECT_EQ(endpointText("2001:db8::1", 47475), "[2001:db8::1]:47475");
  EXPECT_EQ(endpointText("203.0.113.7", 47475), "203.0.113.7:47475");
  EXPECT_EQ(endpointText("8.8.8.8", 1), "8.8.8.8:1");
  EXPECT_EQ(endpointText("::", 65535), "[::]:65535");
}

}  // namespace
}  // namespace tovrane
