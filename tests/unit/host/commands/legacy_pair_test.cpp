/*
 * Checks how a phone trades the code the host shows for a token and a session, using fake
 * connections, a fake secret store and virtual time. A test connects, sends "pair", reads the
 * reply and then looks at what the host kept: the registry, the published state and two tallies of
 * wrong codes, one on the connection and one for the whole host. Running time, a system sleep and
 * a wall clock step are separate controls. A successful pairing replaces the code, so a test that
 * needs the old one copies it first.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "unit/host/pairing_fixture.h"
#include "trust/device_registry.h"

namespace tovrane::test {
namespace {

using nlohmann::json;
using Types = std::vector<std::string>;
using namespace std::chrono_literals;

// The host stores this as the device's id, unchanged. The last malformed ID tried further down is
// this one without its final digit.
constexpr const char* kClientID = "DDDDDDDD-0000-4000-8000-000000000001";

class LegacyPairTest : public PairingFixture {
 protected:
  // clientID is json, not a string, so that a test can pass a number or null. The message has no
  // requestID, and the reply must then have none either.
  json pairMessage(const std::string& code, const json& clientID = kClientID) const {
    return {{"type", "pair"}, {"code", code}, {"clientID", clientID}, {"clientName", "Régi"}};
  }
  std::string code() const { return host->activePairCode(); }
  // The notice code of the one reply the message got.
  std::string noticeOf(FakeConnection& connection, const json& message) {
    const auto replies = exchange(connection, message);
    EXPECT_EQ(replies.size(), 1u);
    // An ASSERT needs a void function, so the empty case returns before replies[0] is read; the
    // caller's comparison with a real notice code then fails as well.
    if (replies.empty()) return "";
    EXPECT_EQ(replies[0]["type"], "error");
    return replies[0].value("messageCode", "");
  }
  void sleepSystem(double seconds) {
    // Going through double keeps fractions: 120.5 becomes 120,500,000,000 ns, which is what lets a
    // test land just past a limit.
    clock().sleepSystem(std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(seconds)));
  }
};

TEST_F(LegacyPairTest, TheShownCodePairsAndAuthenticates) {
  auto phone = connect("192.168.1.30");
  const auto replies = exchange(*phone, pairMessage(code()));
  ASSERT_EQ(typesOf(replies), Types{"paired"});
  const json& paired = replies[0];
  // contains() looks at the key alone, so a field that is null on this host still passes.
  for (const char* key : {"type", "token", "sessionID", "hostID", "protocolVersion", "featureLevel",
                          "naturalScroll", "mac", "name", "remoteAccessEnabled", "tailnetIP",
                          "tailnetHost", "directEndpoints", "p2p", "wakeMACs"}) {
    EXPECT_TRUE(paired.contains(key)) << key;
  }
  EXPECT_FALSE(paired.contains("requestID"));
  EXPECT_FALSE(paired.contains("serverProof"));
  EXPECT_FALSE(paired.contains("message"));
  const auto device = host->registry()->deviceForToken(paired["token"].get<std::string>());
  ASSERT_TRUE(device);
  EXPECT_EQ(device->id, kClientID);
  EXPECT_EQ(device->name, "Régi");
  EXPECT_EQ(host->published().authorizedDevices.back().id, kClientID);

  // The ping uses only what the reply handed out. Its sequence is 1 because a fresh session's last
  // sequence is 0.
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
  // The used code is still the current one at this moment, so it is known and answered as expired,
  // not as wrong.
  EXPECT_EQ(replies[1]["messageCode"], "pair.expired");

  EXPECT_NE(code(), used);
  EXPECT_EQ(host->published().pairCode, code());
  auto other = connect("192.168.1.31");
  // Once a new code is out, the used one is just another wrong code, hence pair.invalid where the
  // same text gave pair.expired above.
  EXPECT_EQ(exchange(*other, pairMessage(used))[0]["messageCode"], "pair.invalid");
}

TEST_F(LegacyPairTest, ACodeIsValidFor120SecondsInclusive) {
  // The system slept, so the 120 s rotation did not run: the code's age alone decides.
  // Wall clock steps either way change no code's age.
  auto phone = connect("192.168.1.30");
  stepWall(1h);
  // An age of exactly 120 s still pairs; the second half of the test shows that 120.5 s does not.
  sleepSystem(120);
  EXPECT_EQ(typesOf(exchange(*phone, pairMessage(code()))), Types{"paired"});

  host->rotatePairCode();
  runUntilIdle();
  auto late = connect("192.168.1.31");
  stepWall(-2h);
  sleepSystem(120.5);
  EXPECT_EQ(noticeOf(*late, pairMessage(code())), "pair.expired");
  // The code was right but too old, so neither tally of wrong codes moves.
  EXPECT_EQ(peerOf(*late)->failedPairAttempts, 0);
  EXPECT_EQ(failureCount(), 0u);
}

TEST_F(LegacyPairTest, AMissingOrMalformedClientIDIsAnsweredAsExpired) {
  auto phone = connect("192.168.1.30");
  for (const json& clientID : {json(nullptr), json(""), json("not-a-uuid"), json(42),
                               json("DDDDDDDD-0000-4000-8000-00000000000")}) {
    SCOPED_TRACE(clientID.dump());
    json message = pairMessage(code(), clientID);
    // Null stands for a message without the key; it is not sent as a null value.
    if (clientID.is_null()) message.erase("clientID");
    // The code sent is the right one each time, so the client ID alone causes the answer.
    EXPECT_EQ(noticeOf(*phone, message), "pair.expired");
  }
  EXPECT_EQ(peerOf(*phone)->failedPairAttempts, 0);
  EXPECT_EQ(failureCount(), 0u);
}

TEST_F(LegacyPairTest, AnythingButTheExactCodeIsWrongAndCounted) {
  const std::string right = code();
  // The same digits in full width (U+FF10...U+FF19).
  std::string fullWidth;
  for (const char digit : right)
    fullWidth += std::string{'\xEF', '\xBC', static_cast<char>(0x90 + (digit - '0'))};
  // The right digits sent as a JSON number are wrong too: the code must be a string. Null again
  // means that the key is left out.
  const std::vector<json> wrong = {" " + right,  right + " ", right.substr(0, 5),
                                   right + "0",  fullWidth,   json(std::stoi(right)),
                                   json(nullptr)};
  int attempts = 0;
  for (const auto& typed : wrong) {
    SCOPED_TRACE(typed.dump());
    // Five wrong codes per connection are allowed; each case gets a fresh one.
    auto phone = connect("192.168.1.30");
    json message = pairMessage("", kClientID);
    if (typed.is_null()) {
      message.erase("code");
    } else {
      message["code"] = typed;
    }
    EXPECT_EQ(noticeOf(*phone, message), "pair.invalid");
    EXPECT_EQ(peerOf(*phone)->failedPairAttempts, 1);
    // The host's tally runs on across connections while each connection's stays at 1. Seven cases
    // end at 7, below the ten at which the host would answer pair.rateLimit instead.
    EXPECT_EQ(failureCount(), static_cast<std::size_t>(++attempts));
    phone->cancel();
  }
}

TEST_F(LegacyPairTest, TheSixthAttemptOnAConnectionClosesItAfterTheReply) {
  auto phone = connect("192.168.1.30");
  for (int attempt = 0; attempt < 5; ++attempt) {
    // Picks a code that is surely wrong, even in the rare run where the host drew 000000.
    EXPECT_EQ(noticeOf(*phone, pairMessage("000000" == code() ? "111111" : "000000")),
              "pair.invalid");
  }
  phone->holdSends(true);
  // The sixth attempt carries the right code and is still refused: the limit is checked before the
  // code.
  const auto replies = exchange(*phone, pairMessage(code()));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0]["message"], "Túl sok hibás kód. Kapcsolódj újra.");
  EXPECT_EQ(replies[0]["messageCode"], "pair.attemptLimit");
  // Closed once the reply went out, so the phone can tell its user why.
  EXPECT_FALSE(phone->cancelled());
  phone->completeSends();
  runUntilIdle();
  EXPECT_TRUE(phone->cancelled());
  EXPECT_EQ(peerOf(*phone), nullptr);
  // Still five, as the refused sixth attempt is not counted.
  EXPECT_EQ(failureCount(), 5u);

  // A new connection starts again at zero, and the code still pairs.
  auto next = connect("192.168.1.30");
  EXPECT_EQ(typesOf(exchange(*next, pairMessage(code()))), Types{"paired"});
}

TEST_F(LegacyPairTest, TenWrongCodesHostWideHoldEveryConnectionBack) {
  for (const char* address : {"192.168.1.30", "100.101.102.103"}) {
    // Puts the second five failures one second after the first five, so that the two groups age
    // out separately.
    if (failureCount() > 0) advanceSeconds(1);
    auto phone = connect(address);
    for (int attempt = 0; attempt < 5; ++attempt) {
      EXPECT_EQ(noticeOf(*phone, pairMessage("wrong!")), "pair.invalid");
    }
  }
  auto fresh = connect("192.168.1.31");
  // A third address with no failures of its own and the right code is refused, so the limit
  // belongs to the host and not to a connection or address.
  EXPECT_EQ(noticeOf(*fresh, pairMessage(code())), "pair.rateLimit");
  EXPECT_EQ(failureCount(), 10u);  // a refusal is not counted
  EXPECT_EQ(peerOf(*fresh)->failedPairAttempts, 0);

  stepWall(24h);        // a wall clock set forward ages no failure
  advanceSeconds(299);  // the first five are 300 s old: still counted
  auto later = connect("192.168.1.32");
  EXPECT_EQ(noticeOf(*later, pairMessage(code())), "pair.rateLimit");
  stepWall(-48h);  // nor does one set back keep them
  // The first five are now 300.5 s old and drop out, which leaves five of ten. The code is read
  // again here because it may have rotated meanwhile.
  advanceSeconds(0.5);
  EXPECT_EQ(typesOf(exchange(*later, pairMessage(code()))), Types{"paired"});
}

TEST_F(LegacyPairTest, ARegistryThatCannotStoreTheDeviceKeepsTheCode) {
  auto phone = connect("192.168.1.30");
  // Both kinds of write are made to fail, so the test doesn't depend on which one the registry
  // uses for a new device.
  secrets.failOperation(FakeSecretStore::Operation::add, -36, 1);
  secrets.failOperation(FakeSecretStore::Operation::update, -36, 1);
  const std::string current = code();
  EXPECT_EQ(noticeOf(*phone, pairMessage(current)), "pair.storage");
  EXPECT_EQ(peerOf(*phone)->deviceID, std::nullopt);
  EXPECT_EQ(failureCount(), 0u);
  EXPECT_EQ(code(), current);
  // The failed attempt did not use up the code, so the user can retry with the digits still on
  // screen.
  EXPECT_EQ(typesOf(exchange(*phone, pairMessage(current))), Types{"paired"});
}

TEST_F(LegacyPairTest, WithoutRandomBytesNothingIsStoredAndTheCodeStays) {
  using Operation = FakeSecretStore::Operation;
  auto phone = connect("192.168.1.30");
  const std::string current = code();
  const auto writes = [&] {
    return secrets.callCount(Operation::update) + secrets.callCount(Operation::add);
  };
  // Counted from here because the fixture may have written to the store already.
  const int writesBefore = writes();
  random.failing = true;
  // No session id and no token: refused before the registry is written.
  EXPECT_EQ(noticeOf(*phone, pairMessage(current)), "pair.storage");
  EXPECT_EQ(writes(), writesBefore);
  EXPECT_EQ(peerOf(*phone)->deviceID, std::nullopt);
  EXPECT_EQ(failureCount(), 0u);
  // A rotation cannot draw a new code: the current one stays shown and valid.
  host->rotatePairCode();
  runUntilIdle();
  EXPECT_EQ(code(), current);
  EXPECT_EQ(host->published().pairCode, current);

  random.failing = false;
  EXPECT_EQ(typesOf(exchange(*phone, pairMessage(current))), Types{"paired"});
}

TEST_F(LegacyPairTest, WithoutANameTheDeviceIsCalledDevice) {
  auto phone = connect("192.168.1.30");
  for (const json& name : {json(nullptr), json(17)}) {
    json message = pairMessage(code());
    if (name.is_null()) {
      message.erase("clientName");
    } else {
      message["clientName"] = name;
    }
    // The second round pairs the same client again on a connection that is already paired, with
    // the new code that code() returns by then.
    const auto replies = exchange(*phone, message);
    ASSERT_EQ(typesOf(replies), Types{"paired"});
    const auto device = host->registry()->deviceForToken(replies[0]["token"].get<std::string>());
    ASSERT_TRUE(device);
    EXPECT_EQ(device->name, "Device");
  }
}

TEST_F(LegacyPairTest, OnAnAuthenticatedConnectionItReplacesTheSession) {
  auto phone = authenticatedPhone();
  const auto replies = exchange(*phone.connection, pairMessage(code()));
  ASSERT_EQ(typesOf(replies), Types{"paired"});
  const auto peer = peerOf(*phone.connection);
  EXPECT_EQ(peer->deviceID, kClientID);
  EXPECT_EQ(peer->sessionID, replies[0]["sessionID"]);
  EXPECT_NE(peer->sessionID, phone.session);
  // The sequence starts over with the new session; otherwise a phone counting from 1 again could
  // fall behind the old session's number.
  EXPECT_EQ(peer->lastRequestSequence, 0);
}

}  // namespace
}  // namespace tovrane::test
