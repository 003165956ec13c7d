/*
 * Exercises the checks a line from a phone passes before its command runs: rate limit, readable
 * JSON, token, session and sequence. Tests open a fake connection, usually say hello for a session
 * id, note a mark, send lines and compare the types of the replies after it. They also check
 * whether the connection stays open, because some refusals are answered, some are silent and some
 * close it. Later tests cover large lines, session expiry and the order of work when parsing
 * leaves the host queue.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "unit/host/gate_fixture.h"

namespace tovrane::test {
namespace {

using nlohmann::json;

constexpr const char* kInvalidCommand = "Érvénytelen vagy túl gyakori parancs.";

// A reply without "type" yields an empty string instead of being skipped, so it still shows up as
// a mismatch.
std::vector<std::string> typesOf(const std::vector<json>& replies) {
  std::vector<std::string> types;
  for (const auto& reply : replies) types.push_back(reply.value("type", ""));
  return types;
}

class MessageGateTest : public GateFixture {};

TEST_F(MessageGateTest, HelloAnswersReadyWithEveryField) {
  auto phone = connect("192.168.1.20");
  const std::size_t mark = phone->sentMessages().size();
  sendJson(*phone, {{"type", "hello"}, {"token", device.token}, {"clientID", device.id}});
  const auto replies = repliesSince(*phone, mark);
  ASSERT_EQ(typesOf(replies), std::vector<std::string>{"ready"});
  const auto& ready = replies[0];
  for (const char* key :
       {"name", "mac", "hostID", "protocolVersion", "featureLevel", "naturalScroll", "sessionID",
        "remoteAccessEnabled", "tailnetIP", "tailnetHost", "directEndpoints", "p2p"}) {
    EXPECT_TRUE(ready.contains(key)) << key;
  }
  EXPECT_EQ(ready["protocolVersion"], 2);
  EXPECT_EQ(ready["featureLevel"], 8);
  EXPECT_EQ(ready["name"], "Anna gépe");
  EXPECT_EQ(ready["mac"], "");
  EXPECT_EQ(ready["tailnetIP"], "");
  EXPECT_EQ(ready["hostID"], host->hostID());
  const std::string session = ready["sessionID"];
  EXPECT_EQ(session.size(), 36u);
  // The id told to the phone must be the one the host keeps for this peer, since later commands
  // have to name it.
  EXPECT_EQ(session, peerOf(*phone)->sessionID);
  EXPECT_EQ(peerOf(*phone)->deviceID, device.id);
}

// Each row runs on a fresh session: the sequences are sent in order, each answered with "pong"
// (accepted) or the invalid-command error.
struct SequenceCase {
  const char* name;
  std::vector<std::string> sequences;  // as written in the line
  std::vector<std::string> replies;
};

class SequenceTest : public MessageGateTest, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(SequenceTest, OnlyStrictlyIncreasingIntegersPass) {
  const auto& c = GetParam();
  auto phone = connect("192.168.1.20");
  const std::string session = hello(*phone);
  ASSERT_FALSE(session.empty());
  const std::size_t mark = phone->sentMessages().size();
  for (const auto& sequence : c.sequences) {
    // The number is put in as text after the dump, so spellings such as 2.0, 1e300 or 1e400 reach
    // the host exactly as written. Passed as JSON values they could be rewritten, and 1e400 does
    // not fit a double at all.
    std::string line = command({{"type", "ping"}}, session, 0).dump();
    // 19 is the length of the replaced text: 15 letters, two quotes, the colon and the 0.
    line.replace(line.find("\"requestSequence\":0"), 19, "\"requestSequence\":" + sequence);
    deliver(*phone, line + "\n");
  }
  EXPECT_EQ(typesOf(repliesSince(*phone, mark)), c.replies);
  EXPECT_FALSE(phone->cancelled());
}

// In "Fractional", 2.5 is refused and leaves the last accepted value at 1, so 2.0 then passes as
// the integer 2. In "HugeAndBoolean" even 1e400 gets an error reply instead of the silence that
// unreadable lines get, and the final 1 shows that none of the refused values was stored.
INSTANTIATE_TEST_SUITE_P(
    Gate, SequenceTest,
    ::testing::Values(SequenceCase{"EqualRefused", {"1", "1", "2"}, {"pong", "error", "pong"}},
                      SequenceCase{"JumpsAccepted", {"1", "5", "100"}, {"pong", "pong", "pong"}},
                      SequenceCase{"Fractional", {"1", "2.5", "2.0"}, {"pong", "error", "pong"}},
                      SequenceCase{"Text", {"\"1\"", "1"}, {"error", "pong"}},
                      SequenceCase{"ZeroAndNegative", {"0", "-3", "1"}, {"error", "error", "pong"}},
                      SequenceCase{"HugeAndBoolean",
                                   {"1e300", "true", "null", "1e400", "99999999999999999999", "1"},
                                   {"error", "error", "error", "error", "error", "pong"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MessageGateTest, CommandsNeedTheSessionOfTheirDevice) {
  auto phone = connect("192.168.1.20");
  const std::size_t beforeHello = phone->sentMessages().size();
  // Before hello the peer's own session id is empty too, so an empty id in the command must not
  // count as a match.
  sendJson(*phone, command({{"type", "ping"}}, "", 1));
  EXPECT_EQ(repliesSince(*phone, beforeHello)[0]["message"], kInvalidCommand);

  const std::string first = hello(*phone);
  // A second hello on the same connection replaces the session, which makes the first id stale
  // while the connection stays up.
  const std::string second = hello(*phone);
  ASSERT_NE(first, second);
  const std::size_t mark = phone->sentMessages().size();
  sendJson(*phone, command({{"type", "ping"}}, first, 1));  // replaced session
  json other = command({{"type", "ping"}}, second, 1);
  other["token"] = otherDevice.token;  // another paired phone's token
  sendJson(*phone, other);
  // Leaving the field out altogether must be refused just like a wrong id.
  json missing = command({{"type", "ping"}}, second, 1);
  missing.erase("sessionID");
  sendJson(*phone, missing);
  sendJson(*phone, command({{"type", "ping"}}, second, 1));  // a new hello restarts at 1
  EXPECT_EQ(typesOf(repliesSince(*phone, mark)),
            (std::vector<std::string>{"error", "error", "error", "pong"}));
}

// All three commands use sequence 7. The first has a boolean where a number belongs, the second a
// type in the wrong case. Had either refusal recorded 7, the final ping would count as a repeat
// and get an error instead of "pong".
TEST_F(MessageGateTest, InvalidCommandStoresNoSequence) {
  auto phone = connect("192.168.1.20");
  const std::string session = hello(*phone);
  const std::size_t mark = phone->sentMessages().size();
  sendJson(*phone, command({{"type", "move"}, {"dx", true}, {"dy", 0}}, session, 7));
  sendJson(*phone, command({{"type", "Ping"}}, session, 7));
  sendJson(*phone, command({{"type", "ping"}}, session, 7));
  const auto replies = repliesSince(*phone, mark);
  EXPECT_EQ(typesOf(replies), (std::vector<std::string>{"error", "error", "pong"}));
  EXPECT_EQ(replies[0]["messageCode"], "command.invalid");
}

TEST_F(MessageGateTest, HelloWithoutRandomBytesIssuesNoSessionAndMayBeRetried) {
  auto phone = connect("192.168.1.20");
  const std::size_t mark = phone->sentMessages().size();
  // Makes the fake random source fail, so the host cannot create a session id for an otherwise
  // valid hello.
  random.failing = true;
  sendJson(*phone, {{"type", "hello"}, {"token", device.token}, {"clientID", device.id}});
  const auto replies = repliesSince(*phone, mark);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0]["type"], "error");
  EXPECT_EQ(replies[0]["messageCode"], "command.invalid");
  // The failed hello must leave nothing half done: neither the device nor a session may be bound
  // to the peer.
  EXPECT_EQ(peerOf(*phone)->deviceID, std::nullopt);
  EXPECT_EQ(peerOf(*phone)->sessionID, "");
  EXPECT_FALSE(phone->cancelled());

  random.failing = false;
  // The retry uses the same connection, which is why the failure must not close it.
  EXPECT_NE(hello(*phone), "");
}

TEST_F(MessageGateTest, HelloForAnotherDeviceClosesWithoutReply) {
  auto phone = connect("192.168.1.20");
  const std::size_t mark = phone->sentMessages().size();
  // Both halves belong to paired devices, but not to the same one. Unlike a wrong token, this gets
  // no error reply before the connection closes.
  sendJson(*phone, {{"type", "hello"}, {"token", device.token}, {"clientID", otherDevice.id}});
  EXPECT_TRUE(repliesSince(*phone, mark).empty());
  EXPECT_TRUE(phone->cancelled());
  EXPECT_EQ(peerOf(*phone), nullptr);
}

struct TokenCase {
  const char* name;
  const char* address;
  bool bridged;
  int closesAt;  // 0: never within five failures
};

class TokenTest : public MessageGateTest, public ::testing::WithParamInterface<TokenCase> {};

TEST_P(TokenTest, BadTokensAreAnsweredAndCloseOnlyInternetConnections) {
  const auto& c = GetParam();
  if (c.bridged) {
    host->applyP2PEnabled(true);
    runUntilIdle();
  }
  auto phone = connect(c.address, c.bridged);
  // Makes sure the host admitted the connection at all. For the Internet row this depends on the
  // direct access setting stored by GateFixture::SetUp().
  ASSERT_NE(peerOf(*phone), nullptr);
  // A wrong, absent, numeric or null token must all get the same answer and count alike toward the
  // limit, for hello as well as for commands.
  const std::vector<json> bad = {{{"type", "hello"}, {"token", "wrong"}, {"clientID", device.id}},
                                 {{"type", "ping"}},
                                 {{"type", "ping"}, {"token", 17}},
                                 {{"type", "ping"}, {"token", nullptr}},
                                 {{"type", "ping"}, {"token", "x"}}};
  for (std::size_t i = 0; i < bad.size(); ++i) {
    const std::size_t mark = phone->sentMessages().size();
    sendJson(*phone, bad[i]);
    const auto replies = repliesSince(*phone, mark);
    // With closesAt 3, the lines at index 0, 1 and 2 are answered; those at 3 and 4 reach a closed
    // connection and get nothing.
    if (c.closesAt != 0 && static_cast<int>(i) >= c.closesAt) {
      EXPECT_TRUE(replies.empty());
      continue;
    }
    ASSERT_EQ(typesOf(replies), std::vector<std::string>{"authenticationError"}) << i;
    EXPECT_EQ(replies[0]["message"], "Biztonságos párosítás szükséges.");
    EXPECT_EQ(replies[0]["messageCode"], "pair.required");
    // The closing failure is itself still answered: at index 2, 2 + 1 equals 3, so the error
    // arrives and the connection is cancelled in the same step.
    EXPECT_EQ(phone->cancelled(), static_cast<int>(i) + 1 == c.closesAt) << i;
  }
  EXPECT_EQ(phone->cancelled(), c.closesAt != 0);
}

INSTANTIATE_TEST_SUITE_P(Gate, TokenTest,
                         ::testing::Values(TokenCase{"Local", "192.168.1.20", false, 0},
                                           TokenCase{"Tailnet", "100.101.102.103", false, 0},
                                           TokenCase{"Internet", "8.8.8.8", false, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MessageGateTest, PairingFromTheInternetIsRefusedAndCloses) {
  auto phone = connect("8.8.8.8");
  sendJson(*phone, {{"type", "pairingRequest"}, {"requestID", "x"}});
  // Mark 0 covers the whole conversation, so the refusal must be the one message the phone gets
  // apart from the filtered pushes.
  const auto replies = repliesSince(*phone, 0);
  ASSERT_EQ(typesOf(replies), std::vector<std::string>{"error"});
  EXPECT_EQ(replies[0]["message"], "Új eszköz csak a helyi hálózaton párosítható.");
  EXPECT_FALSE(replies[0].contains("messageCode"));
  EXPECT_TRUE(phone->cancelled());
}

// Besides broken JSON this covers valid JSON that is no message: an array, an object without a
// type, and a type that is not a string. An object naming "type" twice is also ignored, rather
// than one of the two being picked.
TEST_F(MessageGateTest, UnreadableLinesAreIgnored) {
  auto phone = connect("192.168.1.20");
  const std::size_t mark = phone->sentMessages().size();
  for (const char* line : {"not json", "[1,2]", "{}", "{\"type\":7}", "{\"type\":null}",
                           "{\"type\":\"ping\",\"type\":\"hello\"}", "{\"type\":\"ping\"} x"}) {
    deliver(*phone, std::string(line) + "\n");
  }
  EXPECT_TRUE(repliesSince(*phone, mark).empty());
  EXPECT_FALSE(phone->cancelled());
}

// Malformed objects made from a valid ping of an authenticated phone (keys in nlohmann's order,
// "type" last): none may be answered or routed, and the phone's next ping is answered as usual.
struct MalformedCase {
  const char* name;
  // Gets the dumped ping without its newline and returns the line to send in its place.
  std::function<std::string(const std::string& ping)> damage;
};

// Without this gtest would print the parameter as raw bytes, since it cannot print a
// std::function.
void PrintTo(const MalformedCase& c, std::ostream* out) { *out << c.name; }

// The line must have at least that many bytes; otherwise the subtraction wraps around and the line
// comes back uncut.
std::string withoutLast(const std::string& line, std::size_t bytes) {
  return line.substr(0, line.size() - bytes);
}

// Changes the first occurrence. The text must be present: otherwise find() returns npos and
// replace() throws, which ends the test instead of sending an undamaged ping.
std::string replaced(std::string line, const std::string& from, const std::string& to) {
  line.replace(line.find(from), from.size(), to);
  return line;
}

class MalformedLineTest : public MessageGateTest,
                          public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedLineTest, IsNeverActedOn) {
  auto phone = authenticatedPhone();
  // Takes sequence 1, so the intact ping sent later carries 2 and is fresh whatever the host made
  // of the damaged line.
  const std::string ping = command({{"type", "ping"}}, phone.session, ++phone.sequence).dump();
  // The damage functions count bytes from the end and look for keys with their commas, so they
  // rely on this exact ending.
  ASSERT_TRUE(ping.ends_with(R"(,"type":"ping"})")) << ping;
  const std::size_t mark = phone.connection->sentMessages().size();
  deliver(*phone.connection, GetParam().damage(ping) + "\n");
  EXPECT_TRUE(repliesSince(*phone.connection, mark).empty());
  ASSERT_FALSE(phone.connection->cancelled());
  send(phone, {{"type", "ping"}});
  // Uses the same mark as before the damaged line, so a late answer to that line would show up
  // here as an extra reply.
  EXPECT_EQ(typesOf(repliesSince(*phone.connection, mark)), std::vector<std::string>{"pong"});
}

// Each row breaks one spot of the grammar and leaves the rest readable, so a lenient parser could
// still find a ping in most of them. Cutting one byte removes the closing brace; cutting two also
// removes the quote that ends "ping".
INSTANTIATE_TEST_SUITE_P(
    Gate, MalformedLineTest,
    ::testing::Values(
        MalformedCase{"StringValueFollowedByAColon",
                      [](const std::string& l) { return withoutLast(l, 1) + R"(:-0"ping":-0}})"; }},
        MalformedCase{"UnknownTypeFollowedByAColon",
                      [](const std::string&) {
                        return std::string(R"({"type":"volu~lea":-0"volu~lea":-0}})");
                      }},
        MalformedCase{
            "ColonAfterAStringInAnArray",
            [](const std::string& l) { return replaced(l, R"("type")", R"("a":["b":1],"type")"); }},
        MalformedCase{"MembersGluedWithoutAComma",
                      [](const std::string& l) { return replaced(l, R"(,"type")", R"("type")"); }},
        MalformedCase{
            "NumberGluedToTheNextMember",
            [](const std::string& l) { return replaced(l, R"(,"sessionID")", R"("sessionID")"); }},
        MalformedCase{"StringFollowedByJunk",
                      [](const std::string& l) { return withoutLast(l, 1) + "x}"; }},
        MalformedCase{"NumberFollowedByJunk",
                      [](const std::string& l) {
                        // Turns the end of the sequence number into 1x, where a parser that stops
                        // at the first non-digit would still read 1.
                        return replaced(l, R"(,"sessionID")", R"(x,"sessionID")");
                      }},
        MalformedCase{"TrailingGarbage", [](const std::string& l) { return l + " x"; }},
        MalformedCase{"TrailingBrace", [](const std::string& l) { return l + "}"; }},
        MalformedCase{"UnclosedString", [](const std::string& l) { return withoutLast(l, 2); }},
        MalformedCase{"UnclosedObject", [](const std::string& l) { return withoutLast(l, 1); }},
        MalformedCase{"KeyWithoutAValue",
                      [](const std::string& l) { return withoutLast(l, 1) + R"(,"a":})"; }}),
    [](const auto& info) { return info.param.name; });

TEST_F(MessageGateTest, LinesOfUnregisteredOrExpiringPeersAreIgnored) {
  for (const bool expiring : {false, true}) {
    auto phone = connect("192.168.1.20");
    const std::string session = hello(*phone);
    // Fetched while the peer is still registered, because the rest of the round needs it after the
    // host has let go of it.
    const auto peer = peerOf(*phone);
    hostQueue.runSync([&] {
      if (expiring) {
        peer->expiring = true;
      } else {
        host->removePeer(peer);
      }
    });
    const std::size_t mark = phone->sentMessages().size();
    // The line must be dropped before it reaches the rate limiter, so the balance has to stay
    // exactly the same.
    const double tokens = peer->limiter.tokens();
    const std::string line = command({{"type", "ping"}}, session, 1).dump();
    // Hands the line straight to the host instead of going through the connection, so the check in
    // handleMessage() itself is what gets tested.
    hostQueue.runSync([&] { host->handleMessage(line, peer); });
    runUntilIdle();
    EXPECT_TRUE(repliesSince(*phone, mark).empty()) << expiring;
    EXPECT_EQ(peer->limiter.tokens(), tokens) << expiring;
    // Ends this round's connection before the next round connects from the same address.
    phone->cancel();
    runUntilIdle();
  }
}

TEST_F(MessageGateTest, RateLimitAdmitsTheBurstThenTheRefill) {
  auto phone = connect("192.168.1.20");
  // Unparseable lines still spend a token.
  std::string burst;
  for (int i = 0; i < 240; ++i) burst += "x\n";
  deliver(*phone, burst);
  EXPECT_FALSE(phone->cancelled());
  // The burst of 240 has emptied the allowance; one second brings back 180, which the next lines
  // use up exactly.
  advanceSeconds(1);
  std::string refill;
  for (int i = 0; i < 180; ++i) refill += "x\n";
  deliver(*phone, refill);
  EXPECT_FALSE(phone->cancelled());
  const std::size_t mark = phone->sentMessages().size();
  // A valid hello, so the empty allowance is the one reason to refuse it. Going over the limit
  // closes the connection without a reply.
  deliver(*phone,
          json{{"type", "hello"}, {"token", device.token}, {"clientID", device.id}}.dump() + "\n");
  EXPECT_TRUE(repliesSince(*phone, mark).empty());
  EXPECT_TRUE(phone->cancelled());
  EXPECT_EQ(peerOf(*phone), nullptr);
}

TEST_F(MessageGateTest, ThirteenMegabyteLinePassesAfterHello) {
  auto phone = connect("192.168.1.20");
  const std::string session = hello(*phone);
  const std::string line =
      command({{"type", "file"}, {"name", "big.bin"}, {"data", std::string(13'000'000, 'A')}},
              session, 1)
          .dump() +
      "\n";
  const std::size_t mark = phone->sentMessages().size();
  // Sends the line in pieces no larger than one receive may be; the host has to join them until
  // the newline in the last piece.
  for (std::size_t at = 0; at < line.size(); at += RemoteHost::kMaxReceiveBytes) {
    deliver(*phone, line.substr(at, RemoteHost::kMaxReceiveBytes));
  }
  const auto replies = repliesSince(*phone, mark);
  ASSERT_EQ(replies.size(), 1u);
  // The file handler decoded it; the fakes have no Downloads folder to save it in.
  EXPECT_EQ(replies[0]["messageCode"], "file.failed");
}

TEST_F(MessageGateTest, ExpiredSessionEndsInsteadOfRunningTheCommand) {
  auto phone = connect("192.168.1.20");
  const std::string session = hello(*phone);
  const std::size_t mark = phone->sentMessages().size();
  // Moves the clock by exactly the lifetime, so a session that has just reached its limit already
  // counts as over. The ping is otherwise valid, with the right token, session and sequence.
  advanceSeconds(RemoteHostOptions::kDefaultSessionLifetime);
  sendJson(*phone, command({{"type", "ping"}}, session, 1));
  EXPECT_EQ(typesOf(repliesSince(*phone, mark)), std::vector<std::string>{"sessionExpired"});
}

// A line from RemoteHost::kParsedOffQueueBytes on is parsed on the parse queue. What happens to
// its phone meanwhile decides what the phone still gets.
struct BigLineCase {
  const char* name;
  // Done on the host queue while the big line and a ping after it wait for the parse.
  std::function<void(RemoteHost&, FakeConnection&, const RemoteHost::PeerPointer&)> meanwhile;
  // What the phone with the big line has received once all waiting work is done.
  std::vector<std::string> replies;
  // Whether the connection is then cancelled and its peer gone from the host.
  bool closed;
};

class BigLineTest : public MessageGateTest, public ::testing::WithParamInterface<BigLineCase> {};

TEST_P(BigLineTest, KeepsItsPhonesOrderAndHoldsNoOtherPhone) {
  auto phone = authenticatedPhone("192.168.1.20");
  auto other = authenticatedPhone("192.168.1.21");
  const std::size_t mark = phone.connection->sentMessages().size();
  const std::size_t otherMark = other.connection->sentMessages().size();
  json big = command({{"type", "ping"}}, phone.session, ++phone.sequence);
  // The padding alone reaches the threshold, so the complete line is certain to be above it.
  big["padding"] = std::string(RemoteHost::kParsedOffQueueBytes, 'x');
  // The ping after it has the next sequence: run first, it would make the big line stale.
  const std::string bytes = big.dump() + "\n" +
                            command({{"type", "ping"}}, phone.session, ++phone.sequence).dump() +
                            "\n";
  // Calls runSync() directly because deliver() would also run until idle and finish the parse
  // before the test can step in.
  hostQueue.runSync([&] { phone.connection->deliver(bytes); });
  // The other phone's line does not wait for the parse.
  hostQueue.runSync([&] {
    other.connection->deliver(command({{"type", "ping"}}, other.session, ++other.sequence).dump() +
                              "\n");
  });
  EXPECT_EQ(typesOf(repliesSince(*other.connection, otherMark)), std::vector<std::string>{"pong"});
  // The short ping behind the big line could have been parsed at once, but it has to wait its
  // turn, so nothing has been answered yet.
  EXPECT_TRUE(repliesSince(*phone.connection, mark).empty());

  // Looked up beforehand, since the step that follows may remove the peer.
  const auto peer = peerOf(*phone.connection);
  hostQueue.runSync([&] { GetParam().meanwhile(*host, *phone.connection, peer); });
  // Lets the waiting parse finish, and with it whatever was held back behind it.
  runUntilIdle();
  EXPECT_EQ(typesOf(repliesSince(*phone.connection, mark)), GetParam().replies);
  EXPECT_EQ(phone.connection->cancelled(), GetParam().closed);
  EXPECT_EQ(peerOf(*phone.connection) == nullptr, GetParam().closed);
}

// Lines received before the phone closes or its connection fails are still carried out and
// answered, and the peer goes away after that. When the host itself drops the phone, both waiting
// pings are discarded.
INSTANTIATE_TEST_SUITE_P(
    Gate, BigLineTest,
    ::testing::Values(
        BigLineCase{"NothingHappens", [](auto&, auto&, const auto&) {}, {"pong", "pong"}, false},
        BigLineCase{"PhoneClosesItsSide",
                    [](auto&, FakeConnection& connection, const auto&) {
                      // An empty final read: the phone has finished sending and adds no new bytes.
                      connection.deliver("", /*isComplete=*/true);
                    },
                    {"pong", "pong"},
                    true},
        BigLineCase{"ConnectionFails",
                    [](auto&, FakeConnection& connection, const auto&) {
                      connection.reportState(Connection::State::failed, "connection reset");
                    },
                    {"pong", "pong"},
                    true},
        BigLineCase{"HostDropsThePhone",
                    [](RemoteHost& host, auto&, const RemoteHost::PeerPointer& peer) {
                      host.dropPeer(peer);
                    },
                    {},
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovrane::test
