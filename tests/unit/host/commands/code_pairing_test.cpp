/*
 * Drives code pairing through the host on fake clocks, connections, randomness and secret storage.
 * The normal path is request, prompt, decision, challenge, proof and session; the other tests
 * break off or disturb it at each stage. Refusals come in two kinds that look alike to the phone:
 * one changes nothing, while a failed proof is counted and ends the request. Tests that pair
 * several times close the connection and advance five seconds between rounds, because one pending
 * request and a minimum gap hold for the whole host.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "host/commands/code_pairing_commands.h"
#include "host/host_pairing_decisions.h"
#include "unit/host/pairing_fixture.h"
#include "trust/device_registry.h"

namespace tovrane::test {
namespace {

using nlohmann::json;
using Types = std::vector<std::string>;
using namespace std::chrono_literals;

// Compared as a whole message, so a reply that added a reason or any other field would fail.
const json kFailed = {{"type", "pairingFailed"}};

class CodePairingTest : public PairingFixture {
 protected:
  // The request is answered "pairingFailed" and changes nothing: no prompt, nothing counted,
  // the connection open.
  void expectRefused(FakeConnection& connection, const json& request) {
    // State is taken before the request and compared afterwards, so this works with or without a
    // prompt already showing.
    const std::size_t failures = failureCount();
    const auto prompt = host->published().pairingPrompt;
    const auto replies = exchange(connection, request);
    // ASSERT leaves only this helper; the calling test carries on after a mismatch.
    ASSERT_EQ(replies, std::vector<json>{kFailed});
    EXPECT_EQ(host->published().pairingPrompt, prompt);
    EXPECT_EQ(failureCount(), failures);
    EXPECT_FALSE(connection.cancelled());
  }
  // Request and approval with the code shown here: the challenge the phone got.
  json challenged(PairingPhone& phone) {
    requestAccepted(phone);
    decide(phone.requestID, true);
    // Gives a null value when no challenge arrived, so a failure shows up later, where the proof
    // is built from it.
    return lastOfType(*phone.connection, "pairingChallenge").value_or(json());
  }
  // Empty once the prompt is gone, so tests that need the code after a decision must read it
  // beforehand.
  std::string shownCode() const {
    return host->published().pairingPrompt ? host->published().pairingPrompt->code : "";
  }
};

TEST_F(CodePairingTest, ApprovedRequestWithTheCodeShownHerePairsAndAuthenticates) {
  auto phone = pairingPhone();
  requestAccepted(phone);
  // Kept as a copy, since the published prompt changes with approval and disappears after pairing.
  const auto prompt = *host->published().pairingPrompt;
  EXPECT_EQ(prompt, (CodePairingPrompt{.id = phone.requestID,
                                       .phoneName = "Béla iPhone-ja",
                                       .codeShownOnPhone = false,
                                       .deviceKind = "iphone"}));

  decide(phone.requestID, true);
  const auto challenge = lastOfType(*phone.connection, "pairingChallenge");
  ASSERT_TRUE(challenge);
  // Four fields and no more: the code must not be sent along with the challenge.
  EXPECT_EQ(challenge->size(), 4u);
  EXPECT_EQ((*challenge)["requestID"], phone.requestID);
  EXPECT_EQ(base64DecodeStrict((*challenge)["salt"].get<std::string>())->size(), 32u);
  // 384 bytes are 3072 bits, the same length the host demands of the phone's key.
  EXPECT_EQ(base64DecodeStrict((*challenge)["publicKey"].get<std::string>())->size(), 384u);
  ASSERT_TRUE(host->published().pairingPrompt);
  EXPECT_TRUE(host->published().pairingPrompt->approved);
  // Must be read now, because the prompt holding it is removed when the proof succeeds.
  const std::string code = host->published().pairingPrompt->code;
  EXPECT_EQ(code.size(), 6u);
  EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos);

  const auto replies = exchange(*phone.connection, proofMessage(phone, *challenge, code));
  ASSERT_EQ(typesOf(replies), Types{"paired"});
  const json& paired = replies[0];
  for (const char* key :
       {"type", "token", "sessionID", "hostID", "requestID", "serverProof", "protocolVersion",
        "featureLevel", "naturalScroll", "mac", "name", "remoteAccessEnabled", "tailnetIP",
        "tailnetHost", "directEndpoints", "p2p", "wakeMACs"}) {
    EXPECT_TRUE(paired.contains(key)) << key;
  }
  EXPECT_FALSE(paired.contains("message"));
  EXPECT_EQ(paired["requestID"], phone.requestID);
  EXPECT_EQ(paired["hostID"], host->hostID());
  EXPECT_EQ(paired["protocolVersion"], 2);
  EXPECT_EQ(paired["featureLevel"], 8);
  EXPECT_EQ(paired["name"], "Anna gépe");
  EXPECT_EQ(paired["mac"], "");
  EXPECT_EQ(paired["tailnetIP"], "");
  EXPECT_EQ(base64DecodeStrict(paired["serverProof"].get<std::string>())->size(), 32u);

  // The registry knows the phone by the token it was given, the panel lists it, the prompt is
  // gone, and the connection is a session without a "hello".
  const auto device = host->registry()->deviceForToken(paired["token"].get<std::string>());
  ASSERT_TRUE(device);
  EXPECT_EQ(device->id, phone.clientID);
  EXPECT_EQ(device->name, "Béla iPhone-ja");
  EXPECT_EQ(host->published().pairingPrompt, std::nullopt);
  EXPECT_EQ(host->published().authorizedDevices.back().id, phone.clientID);
  EXPECT_EQ(host->published().connectedDeviceNames, std::vector<std::string>{"Béla iPhone-ja"});
  EXPECT_EQ(peerOf(*phone.connection)->deviceID, phone.clientID);

  // Shows that the token and session identifier from the reply work at once, with the sequence
  // starting at 1.
  const auto pong = exchange(*phone.connection, {{"type", "ping"},
                                                 {"sentAt", 7},
                                                 {"token", paired["token"]},
                                                 {"sessionID", paired["sessionID"]},
                                                 {"requestSequence", 1}});
  ASSERT_EQ(typesOf(pong), Types{"pong"});
  EXPECT_FALSE(phone.connection->cancelled());
}

TEST_F(CodePairingTest, ApprovedRequestWithTheCodeShownOnThePhonePairs) {
  auto phone = pairingPhone("192.168.1.30", /*codeOnPhone=*/true);
  requestAccepted(phone);
  // Passed as text so that the leading zero stays part of the six digits.
  decide(phone.requestID, true, "042917");
  const auto challenge = lastOfType(*phone.connection, "pairingChallenge");
  ASSERT_TRUE(challenge);
  ASSERT_TRUE(host->published().pairingPrompt);
  EXPECT_TRUE(host->published().pairingPrompt->approved);
  // The host must not display a code that the user is meant to read from the phone.
  EXPECT_EQ(host->published().pairingPrompt->code, "");

  const auto replies = exchange(*phone.connection, proofMessage(phone, *challenge, "042917"));
  ASSERT_EQ(typesOf(replies), Types{"paired"});
  EXPECT_EQ(peerOf(*phone.connection)->deviceID, phone.clientID);
}

TEST_F(CodePairingTest, RequestsWithABadFieldAreRefused) {
  const std::string longName(241, 'a');
  const struct {
    const char* name;
    // Each case spoils one field of an otherwise valid request, so the refusal can only come from
    // that field.
    std::function<void(json&)> change;
  } cases[] = {
      {"requestID not a UUID", [](json& m) { m["requestID"] = "request-1"; }},
      {"requestID missing", [](json& m) { m.erase("requestID"); }},
      {"clientID not a UUID", [](json& m) { m["clientID"] = 12; }},
      {"clientName empty", [](json& m) { m["clientName"] = ""; }},
      {"clientName of 241 bytes", [&](json& m) { m["clientName"] = longName; }},
      {"clientName with a tab", [](json& m) { m["clientName"] = "Béla\tgépe"; }},
      {"clientName with a newline", [](json& m) { m["clientName"] = "Béla\ngépe"; }},
      {"clientName with a zero-width joiner", [](json& m) { m["clientName"] = "Béla\u200dgépe"; }},
      {"codeOnPhone missing", [](json& m) { m.erase("codeOnPhone"); }},
      {"codeOnPhone as text", [](json& m) { m["codeOnPhone"] = "true"; }},
      {"codeOnPhone as 1", [](json& m) { m["codeOnPhone"] = 1; }},
      {"publicKey of 383 bytes",
       [](json& m) { m["publicKey"] = base64Encode(std::vector<std::uint8_t>(383, 9)); }},
      {"publicKey of 385 bytes",
       [](json& m) { m["publicKey"] = base64Encode(std::vector<std::uint8_t>(385, 9)); }},
      {"publicKey longer than 768 bytes",
       [](json& m) { m["publicKey"] = m["publicKey"].get<std::string>() + "===="; }},
      {"publicKey missing", [](json& m) { m.erase("publicKey"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto phone = pairingPhone();
    json request = requestMessage(phone);
    c.change(request);
    expectRefused(*phone.connection, request);
    // Besides the unchanged prompt, the connection itself must hold no trace of the request.
    EXPECT_EQ(peerOf(*phone.connection)->pairingRequest, std::nullopt);
    phone.connection->cancel();
  }
  // None of them was accepted, so none holds back the next request; 240 bytes of name are fine.
  auto phone = pairingPhone();
  json request = requestMessage(phone);
  // The longest name allowed, one byte below the refused 241.
  request["clientName"] = std::string(240, 'b');
  // An accepted request gets no immediate answer; the phone hears something only after the
  // decision.
  EXPECT_TRUE(exchange(*phone.connection, request).empty());
  ASSERT_TRUE(host->published().pairingPrompt);
  EXPECT_EQ(host->published().pairingPrompt->phoneName, std::string(240, 'b'));
}

// The match is exact, so "iPhone" with a capital letter becomes "device", as do a number and a
// missing field. An unknown kind never causes a refusal here.
TEST_F(CodePairingTest, DeviceKindIsIphoneIpadOrDevice) {
  for (const auto& [sent, kind] : std::vector<std::pair<json, std::string>>{{"iphone", "iphone"},
                                                                            {"ipad", "ipad"},
                                                                            {"iPhone", "device"},
                                                                            {"mac", "device"},
                                                                            {7, "device"},
                                                                            {nullptr, "device"}}) {
    auto phone = pairingPhone();
    json request = requestMessage(phone);
    // A null in the table stands for leaving the field out, not for sending null.
    if (sent.is_null()) {
      request.erase("deviceKind");
    } else {
      request["deviceKind"] = sent;
    }
    EXPECT_TRUE(exchange(*phone.connection, request).empty());
    ASSERT_TRUE(host->published().pairingPrompt);
    EXPECT_EQ(host->published().pairingPrompt->deviceKind, kind) << sent;
    phone.connection->cancel();
    // Closing the connection frees the pending place, and the five seconds satisfy the gap between
    // accepted requests.
    advanceSeconds(5);
  }
}

TEST_F(CodePairingTest, OneRequestIsPendingHostWide) {
  auto first = pairingPhone("192.168.1.30");
  requestAccepted(first);
  // Past the minimum gap, so the refusals that follow come from the pending request alone.
  advanceSeconds(5);

  // Neither the same connection nor another may ask while it waits.
  auto again = requestMessage(first);
  // A different identifier makes this a new request instead of a repeat of the first.
  again["requestID"] = "BBBBBBBB-0000-4000-8000-000000000001";
  expectRefused(*first.connection, again);
  auto second = pairingPhone("100.101.102.103");
  expectRefused(*second.connection, requestMessage(second));
  EXPECT_EQ(host->published().pairingPrompt->id, first.requestID);

  // An authenticated connection may not ask at all.
  auto session = authenticatedPhone("192.168.1.40");
  // With the first request gone, the signed-in connection is refused for being signed in and not
  // because another request waits.
  first.connection->cancel();
  runUntilIdle();
  auto request = requestMessage(second);
  expectRefused(*session.connection, request);

  // Once the first connection left, the other may.
  requestAccepted(second);
}

TEST_F(CodePairingTest, AcceptedRequestsAreAtLeastFiveSecondsApart) {
  auto first = pairingPhone("192.168.1.30");
  requestAccepted(first);
  // Declining frees the pending place, so only the time since the accepted request can hold back
  // the next one.
  decide(first.requestID, false);
  // The wall clock jumping either way moves neither limit.
  stepWall(1h);
  // Refused at 4.9 seconds, then accepted after 0.1 more, at exactly 5.
  advanceSeconds(4.9);
  auto second = pairingPhone("192.168.1.31");
  expectRefused(*second.connection, requestMessage(second));
  stepWall(-2h);
  advanceSeconds(0.1);
  requestAccepted(second);
}

TEST_F(CodePairingTest, TenFailuresWithinFiveMinutesHoldRequestsBack) {
  // Five wrong legacy codes on each of two connections: the list both kinds share.
  for (const char* address : {"192.168.1.50", "192.168.1.51"}) {
    // Puts the two groups one second apart, so that later the first can expire while the second
    // still counts.
    if (failureCount() > 0) advanceSeconds(1);
    auto legacy = connect(address);
    for (int attempt = 0; attempt < 5; ++attempt) {
      exchange(*legacy, {{"type", "pair"},
                         {"code", "wrong"},
                         {"clientID", "DDDDDDDD-0000-4000-8000-000000000001"}});
    }
  }
  // Ten is the number that blocks; the test means nothing unless it is reached exactly.
  ASSERT_EQ(failureCount(), 10u);
  stepWall(24h);        // a wall clock set forward ages nothing
  advanceSeconds(299);  // the oldest failures are 300 s old: still within the window
  auto phone = pairingPhone();
  expectRefused(*phone.connection, requestMessage(phone));
  stepWall(-48h);       // nor does one set back keep them
  advanceSeconds(0.5);  // now they go, and the five of the second connection remain
  requestAccepted(phone);
  // At 300.5 seconds the first group is gone, while the second is 299.5 seconds old and remains.
  EXPECT_EQ(failureCount(), 5u);
}

TEST_F(CodePairingTest, DecliningAnswersPairingDeclinedAndEndsTheRequest) {
  // Declining must end the same way whether the request still waits or the exchange has already
  // begun.
  for (const bool approvedFirst : {false, true}) {
    SCOPED_TRACE(approvedFirst ? "after approval" : "before approval");
    auto phone = pairingPhone();
    json challenge;
    if (approvedFirst) {
      challenge = challenged(phone);
    } else {
      requestAccepted(phone);
    }
    // Taken before the decision removes the prompt; without prior approval it is not used.
    const std::string code = shownCode();
    // Placed after any challenge, so the decline must be the single message that follows.
    const std::size_t mark = phone.connection->sentMessages().size();
    decide(phone.requestID, false);
    const std::vector<json> declined = {{{"type", "pairingDeclined"}}};
    EXPECT_EQ(repliesSince(*phone.connection, mark), declined);
    EXPECT_EQ(host->published().pairingPrompt, std::nullopt);
    const auto peer = peerOf(*phone.connection);
    EXPECT_EQ(peer->pairingRequest, std::nullopt);
    EXPECT_EQ(peer->codePairing, nullptr);
    EXPECT_FALSE(phone.connection->cancelled());

    // A proof that follows has nothing to answer; it is not a failed attempt.
    if (approvedFirst) {
      EXPECT_EQ(exchange(*phone.connection, proofMessage(phone, challenge, code)),
                std::vector<json>{kFailed});
      EXPECT_EQ(failureCount(), 0u);
    }
    // A later decision finds no request.
    const std::size_t sent = phone.connection->sent().size();
    decide(phone.requestID, true);
    EXPECT_EQ(phone.connection->sent().size(), sent);
    phone.connection->cancel();
    advanceSeconds(5);
  }
}

TEST_F(CodePairingTest, ApprovalIsIgnoredWhenItCannotStartTheExchange) {
  auto phone = pairingPhone("192.168.1.30", /*codeOnPhone=*/true);
  requestAccepted(phone);
  const std::size_t mark = phone.connection->sentMessages().size();
  // Missing, empty, too short, too long and non-digit codes. The last two hold six digits from
  // other scripts, so only ASCII digits may pass.
  const std::vector<std::optional<std::string>> codes = {
      std::nullopt, "", "12345", "1234567", "12345a", " 12345", "１２３４５６", "١٢٣٤٥٦"};
  for (const auto& code : codes) {
    SCOPED_TRACE(code.value_or("none"));
    decide(phone.requestID, true, code);
    // The same mark serves every round, because none of these approvals may send anything.
    EXPECT_TRUE(repliesSince(*phone.connection, mark).empty());
    ASSERT_TRUE(host->published().pairingPrompt);
    EXPECT_FALSE(host->published().pairingPrompt->approved);
    EXPECT_EQ(peerOf(*phone.connection)->codePairing, nullptr);
  }
  // A decision about another request changes nothing either.
  decide("BBBBBBBB-0000-4000-8000-000000000001", true, "123456");
  EXPECT_TRUE(repliesSince(*phone.connection, mark).empty());

  // The request still waits: six digits start the exchange, once.
  decide(phone.requestID, true, "123456");
  // The second approval brings another code and must be ignored: one challenge is sent in total,
  // not two.
  decide(phone.requestID, true, "654321");
  EXPECT_EQ(typesOf(repliesSince(*phone.connection, mark)), Types{"pairingChallenge"});
  EXPECT_TRUE(host->published().pairingPrompt->approved);
}

TEST_F(CodePairingTest, AnUnusablePublicKeyEndsTheConnectionAfterTheReply) {
  auto phone = pairingPhone();
  json request = requestMessage(phone);
  // Well-formed, so admitted, but A mod N is 0: no exchange can be built on it.
  request["publicKey"] = base64Encode(std::vector<std::uint8_t>(384, 0));
  EXPECT_TRUE(exchange(*phone.connection, request).empty());
  // Holding the sends back makes the order visible: the connection may close only once the reply
  // has gone out.
  phone.connection->holdSends(true);
  const std::size_t mark = phone.connection->sentMessages().size();
  decide(phone.requestID, true);
  EXPECT_EQ(repliesSince(*phone.connection, mark), std::vector<json>{kFailed});
  // The host forgets the peer at once, even though the connection is still open to deliver the
  // reply.
  EXPECT_EQ(peerOf(*phone.connection), nullptr);
  EXPECT_EQ(host->published().pairingPrompt, std::nullopt);
  EXPECT_FALSE(phone.connection->cancelled());
  phone.connection->completeSends();
  EXPECT_TRUE(phone.connection->cancelled());
}

TEST_F(CodePairingTest, ApprovalAfterTheConnectionLeftDoesNothing) {
  auto phone = pairingPhone();
  requestAccepted(phone);
  phone.connection->cancel();
  // Lets the host handle the closing before the prompt is checked.
  runUntilIdle();
  EXPECT_EQ(host->published().pairingPrompt, std::nullopt);
  // The count covers everything sent so far, so a late challenge would show.
  const std::size_t sent = phone.connection->sent().size();
  decide(phone.requestID, true);
  EXPECT_EQ(phone.connection->sent().size(), sent);
  EXPECT_EQ(host->published().pairingPrompt, std::nullopt);
}

// A connection that asked, then signed in as an already paired phone, can no longer have its
// request decided; it must not leave a prompt up or hold back other phones for its session.
TEST_F(CodePairingTest, SigningInWithATokenWithdrawsThePendingRequest) {
  auto phone = pairingPhone();
  requestAccepted(phone);
  decide(phone.requestID, true);
  ASSERT_FALSE(hello(*phone.connection).empty());
  runUntilIdle();
  EXPECT_EQ(host->published().pairingPrompt, std::nullopt);
  // The challenge it got cannot be answered any more.
  const auto challenge = lastOfType(*phone.connection, "pairingChallenge");
  ASSERT_TRUE(challenge);
  EXPECT_EQ(exchange(*phone.connection, proofMessage(phone, *challenge, shownCode())),
            std::vector<json>{kFailed});

  // The earlier request was accepted, so the gap applies although that request was withdrawn.
  advanceSeconds(5);
  auto other = pairingPhone("192.168.1.31");
  requestAccepted(other);
}

TEST_F(CodePairingTest, TheApprovedMarkGoesOnlyToThePromptOfItsRequest) {
  // Set directly, without a connection, to test the marking alone. An approval for R1 must not
  // touch the prompt of R2.
  host->setPairingPrompt(CodePairingPrompt{.id = "R2", .phoneName = "Másik"});
  CodePairingCommands::markPromptApproved(*host, "R1", "123456");
  EXPECT_FALSE(host->published().pairingPrompt->approved);
  CodePairingCommands::markPromptApproved(*host, "R2", "123456");
  EXPECT_TRUE(host->published().pairingPrompt->approved);
  EXPECT_EQ(host->published().pairingPrompt->code, "123456");
  // With no prompt showing, a late mark must not bring one back, even for the identifier that was
  // last shown.
  host->setPairingPrompt(std::nullopt);
  CodePairingCommands::markPromptApproved(*host, "R2", "123456");
  EXPECT_EQ(host->published().pairingPrompt, std::nullopt);
}

TEST_F(CodePairingTest, ProofWithoutAChallengeIsRefusedAndChangesNothing) {
  auto phone = pairingPhone();
  // The proof has the right length and identifier, so only the absence of a challenge can cause
  // the refusal.
  const json proof = {{"type", "pairingProof"},
                      {"requestID", phone.requestID},
                      {"proof", base64Encode(std::vector<std::uint8_t>(32, 1))}};
  expectRefused(*phone.connection, proof);
  // Second stage: the request is pending but not approved. An early proof is refused and leaves
  // the request and its prompt in place.
  requestAccepted(phone);
  expectRefused(*phone.connection, proof);
  EXPECT_TRUE(peerOf(*phone.connection)->pairingRequest);
  EXPECT_EQ(host->published().pairingPrompt->id, phone.requestID);
}

TEST_F(CodePairingTest, TheProofMustComeWithin120SecondsOfTheConnection) {
  // The limit is exclusive: a proof at 119 seconds pairs, one at exactly 120 is too late.
  for (const double seconds : {119.0, 120.0}) {
    SCOPED_TRACE(seconds);
    auto phone = pairingPhone();
    const json challenge = challenged(phone);
    const std::string code = shownCode();
    // The wall clock is moved the misleading way, forward when the proof is in time and back when
    // it is late, so a limit measured on it would give the opposite result.
    stepWall(seconds < 120 ? 1h : -1h);
    // The system slept: the continuous clock moved, the queue's timers did not fire.
    clock().sleepSystem(std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(seconds)));
    const auto replies = exchange(*phone.connection, proofMessage(phone, challenge, code));
    if (seconds < 120) {
      EXPECT_EQ(typesOf(replies), Types{"paired"});
    } else {
      // Too late: refused, and the challenge and the prompt stay as they were.
      EXPECT_EQ(replies, std::vector<json>{kFailed});
      // Unlike a wrong proof, a late one does not use up the challenge.
      EXPECT_NE(peerOf(*phone.connection)->codePairing, nullptr);
      ASSERT_TRUE(host->published().pairingPrompt);
      EXPECT_TRUE(host->published().pairingPrompt->approved);
      EXPECT_EQ(failureCount(), 0u);
    }
    phone.connection->cancel();
    advanceSeconds(5);
  }
}

TEST_F(CodePairingTest, AFailedProofCountsEndsTheRequestAndAllowsNoSecondTry) {
  const struct {
    const char* name;
    // Left empty for the wrong code, which is produced by altering a digit before the proof is
    // computed; the other cases edit the finished message.
    std::function<json(json)> change;
  } cases[] = {
      {"wrong code", {}},
      {"another requestID",
       [](json proof) {
         proof["requestID"] = "BBBBBBBB-0000-4000-8000-000000000001";
         return proof;
       }},
      {"proof of 31 bytes",
       [](json proof) {
         proof["proof"] = base64Encode(std::vector<std::uint8_t>(31, 1));
         return proof;
       }},
      {"proof missing",
       [](json proof) {
         proof.erase("proof");
         return proof;
       }},
  };
  std::size_t failures = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto phone = pairingPhone();
    const json challenge = challenged(phone);
    std::string code = shownCode();
    // Changes the first digit but keeps six digits: 0 becomes 1, and 9 wraps to 0 so that no other
    // character appears.
    if (!c.change) code[0] = code[0] == '9' ? '0' : static_cast<char>(code[0] + 1);
    json proof = proofMessage(phone, challenge, code);
    if (c.change) proof = c.change(proof);
    EXPECT_EQ(exchange(*phone.connection, proof), std::vector<json>{kFailed});
    // Failures add up over the rounds, from 1 to 4, because the five seconds between them are far
    // less than the five-minute window.
    EXPECT_EQ(failureCount(), ++failures);
    EXPECT_EQ(host->published().pairingPrompt, std::nullopt);
    const auto peer = peerOf(*phone.connection);
    EXPECT_EQ(peer->pairingRequest, std::nullopt);
    // The connection stays open but must not become a session.
    EXPECT_EQ(peer->deviceID, std::nullopt);
    EXPECT_FALSE(phone.connection->cancelled());

    // The right proof now finds no challenge: refused, and not counted again.
    EXPECT_EQ(exchange(*phone.connection, proofMessage(phone, challenge, shownCode())),
              std::vector<json>{kFailed});
    EXPECT_EQ(failureCount(), failures);
    phone.connection->cancel();
    advanceSeconds(5);
  }
}

TEST_F(CodePairingTest, ARegistryThatCannotStoreTheDeviceFailsTheProof) {
  auto phone = pairingPhone();
  const json challenge = challenged(phone);
  // Both ways of writing fail, so the result does not depend on whether the registry adds an entry
  // or updates one.
  secrets.failOperation(FakeSecretStore::Operation::add, -36);
  secrets.failOperation(FakeSecretStore::Operation::update, -36);
  EXPECT_EQ(exchange(*phone.connection, proofMessage(phone, challenge, shownCode())),
            std::vector<json>{kFailed});
  // The proof was right, yet the attempt counts as failed because the phone could not be stored.
  EXPECT_EQ(failureCount(), 1u);
  EXPECT_EQ(peerOf(*phone.connection)->deviceID, std::nullopt);
  EXPECT_EQ(host->published().pairingPrompt, std::nullopt);
  // The registry's own list must not keep a device that never reached the store.
  for (const auto& stored : host->registry()->devices()) EXPECT_NE(stored.id, phone.clientID);
}

TEST_F(CodePairingTest, WithoutRandomBytesTheProofFailsBeforeTheRegistryIsWritten) {
  using Operation = FakeSecretStore::Operation;
  auto phone = pairingPhone();
  const json challenge = challenged(phone);
  // Adds and updates are summed, so either kind of write after this point would be noticed.
  const int writes = secrets.callCount(Operation::update) + secrets.callCount(Operation::add);
  // Switched on only now, since the request and challenge before it are meant to succeed.
  random.failing = true;
  EXPECT_EQ(exchange(*phone.connection, proofMessage(phone, challenge, shownCode())),
            std::vector<json>{kFailed});
  // An unchanged sum shows that the random bytes are needed before anything is stored, so no
  // half-finished device is left behind.
  EXPECT_EQ(secrets.callCount(Operation::update) + secrets.callCount(Operation::add), writes);
  EXPECT_EQ(failureCount(), 1u);
  EXPECT_EQ(peerOf(*phone.connection)->deviceID, std::nullopt);
  for (const auto& stored : host->registry()->devices()) EXPECT_NE(stored.id, phone.clientID);
}

TEST_F(CodePairingTest, TheWindowsDecisionsReachTheHostWhileItExists) {
  HostPairingDecisions decisions(host);
  auto phone = pairingPhone();
  requestAccepted(phone);
  decisions.decidePairing(phone.requestID, true, std::nullopt);
  // The decision takes effect once the queue has run, so the challenge is looked for afterwards.
  runUntilIdle();
  EXPECT_TRUE(lastOfType(*phone.connection, "pairingChallenge"));

  // A window closing after the host was released declines nothing.
  release(host);
  // The object outlives the host here, and its call must then do nothing.
  decisions.decidePairing(phone.requestID, false, std::nullopt);
  runUntilIdle();
  EXPECT_FALSE(lastOfType(*phone.connection, "pairingDeclined"));
}

}  // namespace
}  // namespace tovrane::test
