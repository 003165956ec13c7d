/*
 * Checks how STUN servers are read from the settings, how one host-and-port text is parsed, and
 * how a server is written as a URL. The URL puts back the brackets that parsing takes off an IPv6
 * host.
 */
#include "reach/stun_servers.h"

#include <gtest/gtest.h>

#include "platform/fake/memory_settings.h"

namespace tovrane {
namespace {

const std::vector<StunServer>& kDefaults = defaultStunServers();

TEST(StunServers, SettingOrDefaults) {
  struct Case {
    const char* name;
    std::optional<nlohmann::json> stored;
    std::vector<StunServer> expected;
  };
  const Case cases[] = {
      {"absent", std::nullopt, kDefaults},
      {"not an array", nlohmann::json("127.0.0.1:3478"), kDefaults},
      {"empty array means none", nlohmann::json::array(), {}},
      {"order kept, bad entries skipped",
       nlohmann::json{"10.0.0.2:3478", 7, "no-port", "[::1]:19302", "host:0", "b.example:65535"},
       {{"10.0.0.2", 3478}, {"::1", 19302}, {"b.example", 65535}}},
  };
  for (const auto& c : cases) {
    MemorySettings settings;
    // An absent key gives the defaults, while a stored empty array means no servers, so the two
    // must stay distinct.
    if (c.stored) settings.setValue(kStunServersKey, *c.stored);
    EXPECT_EQ(stunServers(settings), c.expected) << c.name;
  }
}

TEST(StunServers, RefusesTextsThatAreNotHostAndPort) {
  // Brackets are required around an IPv6 host and refused around an IPv4 one. Ports run from 1 to
  // 65535, digits only.
  for (const char* text : {"", ":3478", "host:", "host:65536", "host:+1", "host:12a", "host:-1",
                           "::1:3478", "[::1]", "[]:3478", "[1.2.3.4]:3478", "[::1:3478",
                           "a b:3478", "host:003478", "a/b:1"}) {
    EXPECT_EQ(parseStunServer(text), std::nullopt) << text;
  }
  EXPECT_EQ(parseStunServer("host:01"), (StunServer{"host", 1}));
}

TEST(StunServers, IceURLsBracketIPv6Hosts) {
  EXPECT_EQ(stunURL({"stun.example", 3478}), "stun:stun.example:3478");
  EXPECT_EQ(stunURL({"2001:db8::1", 19302}), "stun:[2001:db8::1]:19302");
}

}  // namespace
}  // namespace tovrane
