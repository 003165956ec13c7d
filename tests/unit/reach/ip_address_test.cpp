/*
 * Fixes which texts count as an IP address literal and what they turn into: bytes in network order
 * from the two parsers, canonical text from normalizeAddress. Refused text gives an empty
 * optional, which keeps a bad literal apart from the valid all-zero address.
 */
#include "reach/ip_address.h"

#include <gtest/gtest.h>

namespace tovrane {
namespace {

TEST(ParseIPv4Address, GivesTheBytesInNetworkOrder) {
  EXPECT_EQ(parseIPv4Address("192.0.2.1"), (IPv4Bytes{192, 0, 2, 1}));
  EXPECT_EQ(parseIPv4Address("0.0.0.0"), (IPv4Bytes{0, 0, 0, 0}));
  EXPECT_EQ(parseIPv4Address("255.255.255.255"), (IPv4Bytes{255, 255, 255, 255}));
}

TEST(ParseIPv4Address, RefusesEverythingButFourPlainDecimalNumbers) {
  for (const char* text : {"", "1.2.3", "1.2.3.4.", ".1.2.3.4", "01.2.3.4", "1.2.3.00", "1.2.3.256",
                           "1.2.3.-1", "1.2.3.4 ", "\t1.2.3.4", "1.2.3.4:80", "1.2.3.4/24",
                           "0x1.2.3.4", "16909060", "::1", "::ffff:1.2.3.4", "host.example"}) {
    EXPECT_FALSE(parseIPv4Address(text).has_value()) << text;
  }
}

TEST(ParseIPv6Address, AcceptsCompressedFullAndDottedTailForms) {
  const IPv6Bytes loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(parseIPv6Address("::1"), loopback);
  EXPECT_EQ(parseIPv6Address("0:0:0:0:0:0:0:1"), loopback);
  EXPECT_EQ(parseIPv6Address("::ffff:192.0.2.1"),
            (IPv6Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 0, 2, 1}));
  EXPECT_EQ(parseIPv6Address("2001:DB8::A"),
            (IPv6Bytes{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0a}));
}

TEST(ParseIPv6Address, RefusesDecorationsAndIPv4) {
  // The last entry shows that a dotted tail obeys the same rule against leading zeros as plain
  // IPv4.
  for (const char* text :
       {"", "1.2.3.4", "[::1]", "[::1]:80", "fe80::1%eth0", "fe80::1%", "::1 ", " ::1",
        "2001:db8::1/64", "1:2:3:4:5:6:7:8:9", "g::1", "::ffff:1.2.3.04"}) {
    EXPECT_FALSE(parseIPv6Address(text).has_value()) << text;
  }
}

TEST(NormalizeAddress, GivesTheCanonicalText) {
  // In FE80:0:0:0:1:0:0:1 the run of three zero groups beats the run of two and becomes the double
  // colon. In the last row C000:0201 is the bytes 192, 0, 2, 1, written dotted after ::ffff:.
  struct Case {
    const char* text;
    const char* canonical;
  } cases[] = {
      {"192.0.2.1", "192.0.2.1"},
      {"2001:0DB8:0000:0000:0000:0000:0000:0001", "2001:db8::1"},
      {"0:0:0:0:0:0:0:0", "::"},
      {"FE80:0:0:0:1:0:0:1", "fe80::1:0:0:1"},
      {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},  // the first of two equal zero runs
      {"::FFFF:C000:0201", "::ffff:192.0.2.1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalizeAddress(c.text), std::optional<std::string>(c.canonical)) << c.text;
  }
}

TEST(NormalizeAddress, GivesNothingForNonLiterals) {
  for (const char* text : {"", "localhost", "01.2.3.4", "fe80::1%eth0", "[::1]"}) {
    EXPECT_FALSE(normalizeAddress(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace tovrane
