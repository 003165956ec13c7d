// The message gate over real loopback TLS, with the scripted phone.
#include <gtest/gtest.h>

#include <string>

#include "tls_host_fixture.h"

namespace tovrane::test {
namespace {

using nlohmann::json;
using Closure = TestPhone::Closure;

constexpr const char* kInvalidCommand = "Érvénytelen vagy túl gyakori parancs.";

using MessageGateTlsTest = TlsHostFixture;

TEST_F(MessageGateTlsTest, HelloThenCommandsWithFreshSequences) {
  startHost();
  auto phone = TestPhone::connect(port);
  ASSERT_NE(phone, nullptr);
  const auto ready = phone->hello(world->device.token, world->device.id);
  ASSERT_TRUE(ready);
  EXPECT_EQ((*ready)["protocolVersion"], 2);
  EXPECT_EQ((*ready)["featureLevel"], 8);
  EXPECT_EQ(phone->sessionID().size(), 36u);

  // Each row: the "requestSequence" as written, and whether the gate lets the ping through.
  const std::vector<std::pair<std::string, bool>> rows = {
      {"1", true}, {"1", false}, {"2.5", false}, {"\"3\"", false}, {"3", true}, {"100", true}};
  for (const auto& [sequence, passes] : rows) {
    SCOPED_TRACE(sequence);
    const std::string line = "{\"type\":\"ping\",\"sentAt\":1.5,\"token\":\"" +
                             world->device.token + "\",\"sessionID\":\"" + phone->sessionID() +
                             "\",\"requestSequence\":" + sequence + "}";
    ASSERT_TRUE(phone->sendLine(line));
    const auto reply = nextReply(*phone);
    ASSERT_TRUE(reply);
    if (passes) {
      EXPECT_EQ(*reply, (json{{"type", "pong"}, {"sentAt", 1.5}}));
    } else {
      EXPECT_EQ((*reply)["message"], kInvalidCommand);
      EXPECT_EQ((*reply)["messageCode"], "command.invalid");
    }
  }
}

TEST_F(MessageGateTlsTest, UnauthenticatedFailuresOnTheMainListener) {
  startHost();
  auto phone = TestPhone::connect(port);
  ASSERT_NE(phone, nullptr);
  ASSERT_TRUE(phone->sendLine("not json"));
  ASSERT_TRUE(phone->sendJson({{"type", "ping"}}));  // no token
  auto reply = nextReply(*phone);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["type"], "authenticationError");
  EXPECT_EQ((*reply)["messageCode"], "pair.required");
  // A valid token without "hello" is not a session.
  ASSERT_TRUE(phone->sendJson({{"type", "ping"}, {"token", world->device.token}}));
  reply = nextReply(*phone);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["message"], kInvalidCommand);
  // Local connections stay open through any number of bad tokens.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(phone->sendJson({{"type", "ping"}, {"token", "no"}}));
  for (int i = 0; i < 4; ++i) EXPECT_EQ((*nextReply(*phone))["type"], "authenticationError");
  // "hello" naming another device ends the connection without a reply.
  ASSERT_TRUE(
      phone->sendJson({{"type", "hello"}, {"token", world->device.token}, {"clientID", "x"}}));
  EXPECT_NE(phone->waitClosed(), Closure::stillOpen);
  EXPECT_FALSE(phone->readLine(std::chrono::milliseconds(100)));
}

TEST_F(MessageGateTlsTest, OverBudgetBurstClosesWithoutReply) {
  startHost();
  auto phone = authenticatedPhone();
  ASSERT_NE(phone, nullptr);
  // 400 lines that the gate answers with nothing, in one write: all of them arrive well within
  // the time the bucket needs to refill 160 tokens, so the 241st line ends the connection.
  std::string burst;
  for (int i = 0; i < 400; ++i) burst += "{\"type\":7}\n";
  phone->sendRaw(burst);
  EXPECT_NE(phone->waitClosed(), Closure::stillOpen);
  EXPECT_FALSE(phone->readLine(std::chrono::milliseconds(0)));
}

TEST_F(MessageGateTlsTest, ThirteenMegabyteLinePassesAfterHello) {
  startHost();
  auto phone = authenticatedPhone();
  ASSERT_NE(phone, nullptr);
  const std::string data(13'000'000, 'A');
  ASSERT_TRUE(phone->sendCommand({{"type", "file"}, {"name", "big.bin"}, {"data", data}},
                                 std::chrono::seconds(30)));
  const auto reply = nextReply(*phone);
  ASSERT_TRUE(reply);
  // The line reached its handler, which decoded it; the fake Downloads folder has no place.
  EXPECT_EQ((*reply)["messageCode"], "file.failed");
  ASSERT_TRUE(phone->sendCommand({{"type", "ping"}}));
  EXPECT_EQ((*nextReply(*phone))["type"], "pong");
}

// The connection holds a big line back until its end, but no further than the session's cap:
// a line that grows beyond it still ends the session before it ends.
TEST_F(MessageGateTlsTest, AnUnendedLineBeyondTheCapClosesTheSession) {
  startHost();
  auto phone = authenticatedPhone();
  ASSERT_NE(phone, nullptr);
  phone->sendRaw(std::string(RemoteHost::kAuthenticatedBufferCap + 100'000, 'A'),
                 std::chrono::seconds(30));
  EXPECT_NE(phone->waitClosed(), Closure::stillOpen);
}

TEST_F(MessageGateTlsTest, RevocationClosesALiveSession) {
  startHost();
  auto phone = authenticatedPhone();
  ASSERT_NE(phone, nullptr);
  world->host->revokeDevice(world->device.id);
  EXPECT_NE(phone->waitClosed(), Closure::stillOpen);
  // The token no longer opens a session.
  auto again = TestPhone::connect(port);
  ASSERT_NE(again, nullptr);
  ASSERT_TRUE(again->sendJson(
      {{"type", "hello"}, {"token", world->device.token}, {"clientID", world->device.id}}));
  EXPECT_EQ((*nextReply(*again))["type"], "authenticationError");
}

TEST_F(MessageGateTlsTest, BridgeClosesAtTheThirdBadToken) {
  startHost(/*p2p=*/true);
  auto phone = TestPhone::connect(bridgePort);
  ASSERT_NE(phone, nullptr);
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(
        phone->sendJson({{"type", "hello"}, {"token", "wrong"}, {"clientID", world->device.id}}));
    const auto reply = nextReply(*phone);
    ASSERT_TRUE(reply) << i;
    EXPECT_EQ((*reply)["type"], "authenticationError");
  }
  EXPECT_NE(phone->waitClosed(), Closure::stillOpen);
}

TEST_F(MessageGateTlsTest, PairingFromTheBridgeIsRefusedAndCloses) {
  startHost(/*p2p=*/true);
  auto phone = TestPhone::connect(bridgePort);
  ASSERT_NE(phone, nullptr);
  ASSERT_TRUE(phone->sendJson({{"type", "pairingRequest"}, {"requestID", "1"}}));
  const auto reply = nextReply(*phone);
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, (json{{"type", "error"},
                          {"message", "Új eszköz csak a helyi hálózaton párosítható."}}));
  EXPECT_NE(phone->waitClosed(), Closure::stillOpen);
}

}  // namespace
}  // namespace tovrane::test
