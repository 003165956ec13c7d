/*
 * Pairs a phone with a single "pair" message carrying the code the host shows, and checks the
 * reply, the registry and the published state. The pairing must leave the connection ready for
 * commands, and a code must stop working once used.
 */
#include <gtest/gtest.h>

#include <string>

#include "pairing_fixture.h"
#include "trust/device_registry.h"

namespace tovrane::test {
namespace {

using nlohmann::json;
using Types = std::vector<std::string>;

constexpr const char* kClientID = "DDDDDDDD-0000-4000-8000-000000000001";

class LegacyPairTest : public PairingFixture {
 protected:
  json pairMessage(const std::string& code, const json& clientID = kClientID) const {
    return {{"type", "pair"}, {"code", code}, {"clientID", clientID}, {"clientName", "Régi"}};
  }
  // Asks the host on each call, so the value changes after a pairing; a test that needs the used
  // code has to keep a copy.
  std::string code() const { return host->activePairCode(); }
};

TEST_F(LegacyPairTest, TheShownCodePairsAndAuthenticates) {
  auto phone = connect("192.168.1.30");
  const auto replies = exchange(*phone, pairMessage(code()));
  ASSERT_EQ(typesOf(replies), Types{"paired"});
  const json& paired = replies[0];
  for (const char* key : {"type", "token", "sessionID", "hostID", "protocolVersion", "featureLevel",
                          "naturalScroll", "mac", "name", "remoteAccessEnabled", "tailnetIP",
                          "tailnetHost", "directEndpoints", "p2p", "wakeMACs"}) {
    EXPECT_TRUE(paired.contains(key)) << key;
  }
  // This reply must leave out these three fields altogether, not send them empty.
  EXPECT_FALSE(paired.contains("requestID"));
  EXPECT_FALSE(paired.contains("serverProof"));
  EXPECT_FALSE(paired.contains("message"));
  const auto device = host->registry()->deviceForToken(paired["token"].get<std::string>());
  ASSERT_TRUE(device);
  EXPECT_EQ(device->id, kClientID);
  EXPECT_EQ(device->name, "Régi");
  EXPECT_EQ(host->published().authorizedDevices.back().id, kClientID);

  // No hello is sent in between: the token and session id from "paired" are enough, and the
  // session's sequence starts at 1.
  const auto pong = exchange(*phone, {{"type", "ping"},
                                      {"token", paired["token"]},
                                      {"sessionID", paired["sessionID"]},
                                      {"requestSequence", 1}});
  EXPECT_EQ(typesOf(pong), Types{"pong"});
}

TEST_F(LegacyPairTest, AUsedCodeExpiresAtOnceAndTheNextOneIsShown) {
  auto phone = connect("192.168.1.30");
  const std::string used = code();
  // Both lines in one read: the second is handled before the next code exists.
  const std::size_t mark = phone->sentMessages().size();
  deliver(*phone, pairMessage(used).dump() + "\n" + pairMessage(used).dump() + "\n");
  const auto replies = repliesSince(*phone, mark);
  ASSERT_EQ(typesOf(replies), (Types{"paired", "error"}));
  // The same old code gets two different answers: "pair.expired" while no new code has replaced
  // it, and "pair.invalid" further down, once the next one is shown.
  EXPECT_EQ(replies[1]["messageCode"], "pair.expired");

  EXPECT_NE(code(), used);
  EXPECT_EQ(host->published().pairCode, code());
  auto other = connect("192.168.1.31");
  EXPECT_EQ(exchange(*other, pairMessage(used))[0]["messageCode"], "pair.invalid");
}

}  // namespace
}  // namespace tovrane::test
