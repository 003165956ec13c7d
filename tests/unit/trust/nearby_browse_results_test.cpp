/*
 * Checks how single sightings of a service, one per interface and protocol, are folded into a
 * sorted list of phones. The tests feed add and remove and read back phones() and sighting(). The
 * two calls return true only when the list of phones changes, not whenever a sighting is taken in
 * or dropped.
 */
#include "trust/nearby_browse_results.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovrane {
namespace {

// The defaults let a test name only the part it varies. The domain has no trailing dot here, while
// the ids built from it end in one.
BrowsedService sighting(std::string name, std::int32_t interfaceIndex = 1,
                        IpProtocol protocol = IpProtocol::ipv4, std::string domain = "local") {
  return {std::move(name), "_tovrane-ios._tcp", std::move(domain), interfaceIndex, protocol};
}

std::vector<std::string> namesOf(const NearbyBrowseResults& results) {
  std::vector<std::string> names;
  for (const NearbyPhone& phone : results.phones()) names.push_back(phone.name);
  return names;
}

TEST(NearbyBrowseResultsTest, SortsByCodePointsOfTheCanonicalFormKeepingFoundOrderOfEqualNames) {
  const std::string composed = "Jos\u00e9";     // é as one code point
  const std::string decomposed = "Jose\u0301";  // e + combining acute: the same name in NFC
  const struct {
    std::vector<std::string> found;
    std::vector<std::string> listed;
  } cases[] = {
      {{"a", "B"}, {"B", "a"}},  // not locale-aware: upper case first
      {{"b", "a", "c"}, {"a", "b", "c"}},
      {{"\u00e9va", "fanni"}, {"fanni", "\u00e9va"}},  // U+00E9 comes after every ASCII letter
      {{decomposed, "Josf"}, {"Josf", decomposed}},    // compared as U+00E9, not as "e"
      {{composed, decomposed}, {composed, decomposed}},
      {{decomposed, composed}, {decomposed, composed}},
  };
  for (const auto& c : cases) {
    NearbyBrowseResults results;
    // Both spellings of the same name return true: the canonical form decides the order, not the
    // identity, so they remain two phones.
    for (const std::string& name : c.found) EXPECT_TRUE(results.add(sighting(name)));
    // For decomposed against "Josf", the fourth character compares as U+00E9 against U+0066, so
    // "Josf" comes first; comparing the raw text would put "e" before "f" and reverse them.
    EXPECT_EQ(namesOf(results), c.listed) << ::testing::PrintToString(c.found);
  }
}

TEST(NearbyBrowseResultsTest, OneServiceSeenOnSeveralInterfacesAndProtocolsIsListedOnce) {
  NearbyBrowseResults results;
  const BrowsedService loIPv4 = sighting("Test Phone", 1, IpProtocol::ipv4);
  const BrowsedService loIPv6 = sighting("Test Phone", 1, IpProtocol::ipv6);
  const BrowsedService wlanIPv4 = sighting("Test Phone", 3, IpProtocol::ipv4);
  EXPECT_TRUE(results.add(loIPv4));
  // The phone is already listed, so a further interface or protocol changes nothing a reader of
  // the list would see.
  EXPECT_FALSE(results.add(loIPv6));
  EXPECT_FALSE(results.add(wlanIPv4));
  EXPECT_FALSE(results.add(loIPv6));  // reported twice
  ASSERT_EQ(results.phones().size(), 1u);
  // Copied, so that the id can still be looked up after the phone has left the results.
  const NearbyPhone phone = results.phones().front();
  EXPECT_EQ(phone.id, "Test Phone._tovrane-ios._tcp.local.");

  // It stays until its last sighting goes; a later sighting stands in for the first.
  EXPECT_FALSE(results.remove(loIPv4));
  // With the first sighting gone, the IPv6 one is the earliest left and is returned ahead of the
  // one on interface 3.
  EXPECT_EQ(results.sighting(phone.id), loIPv6);
  EXPECT_FALSE(results.remove(loIPv6));
  EXPECT_FALSE(results.remove(loIPv6));
  EXPECT_EQ(results.phones().size(), 1u);
  // The last sighting takes the phone with it, so this removal is the one that returns true.
  EXPECT_TRUE(results.remove(wlanIPv4));
  EXPECT_TRUE(results.phones().empty());
  EXPECT_EQ(results.sighting(phone.id), std::nullopt);
  // Removing a sighting that is no longer held changes nothing and returns false.
  EXPECT_FALSE(results.remove(wlanIPv4));
}

TEST(NearbyBrowseResultsTest, ServicesDifferingInDomainOrByAnEscapedDotAreDistinct) {
  NearbyBrowseResults results;
  EXPECT_TRUE(results.add(sighting("Phone", 1, IpProtocol::ipv4, "local")));
  EXPECT_TRUE(results.add(sighting("Phone", 1, IpProtocol::ipv4, "example.org")));
  EXPECT_TRUE(results.add(sighting("a.b")));
  EXPECT_TRUE(results.add(sighting("a\\.b")));
  std::vector<std::string> ids;
  for (const NearbyPhone& phone : results.phones()) ids.push_back(phone.id);
  // Dots and backslashes in the name are escaped, those in the domain are not: a.b becomes a\.b,
  // and a\.b becomes a\\\.b. The equal names keep their found order, "P" sorts before "a", and "."
  // (0x2E) before "\" (0x5C).
  EXPECT_EQ(ids, (std::vector<std::string>{
                     "Phone._tovrane-ios._tcp.local.",
                     "Phone._tovrane-ios._tcp.example.org.",
                     "a\\.b._tovrane-ios._tcp.local.",
                     "a\\\\\\.b._tovrane-ios._tcp.local.",
                 }));
}

}  // namespace
}  // namespace tovrane
