/*
 * Runs code pairing from the phone's request to a working session, once with the code shown by the
 * host and once with the code shown on the phone. In both, the request raises a prompt, approval
 * sends a challenge, and a proof made from that challenge and the code brings the "paired" reply.
 * The order matters, because the proof depends on the salt and public key of the challenge.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/base64.h"
#include "pairing_fixture.h"
#include "trust/device_registry.h"

namespace tovrane::test {
namespace {

using nlohmann::json;
using Types = std::vector<std::string>;

class CodePairingTest : public PairingFixture {};

TEST_F(CodePairingTest, ApprovedRequestWithTheCodeShownHerePairsAndAuthenticates) {
  auto phone = pairingPhone();
  requestAccepted(phone);
  // A copy, because approval changes the published prompt.
  const auto prompt = *host->published().pairingPrompt;
  EXPECT_EQ(prompt, (CodePairingPrompt{.id = phone.requestID,
                                       .phoneName = "Béla iPhone-ja",
                                       .codeShownOnPhone = false,
                                       .deviceKind = "iphone"}));

  decide(phone.requestID, true);
  const auto challenge = lastOfType(*phone.connection, "pairingChallenge");
  ASSERT_TRUE(challenge);
  // The exact count keeps anything else, such as the code, from travelling with the type, request
  // identifier, salt and public key.
  EXPECT_EQ(challenge->size(), 4u);
  EXPECT_EQ((*challenge)["requestID"], phone.requestID);
  EXPECT_EQ(base64DecodeStrict((*challenge)["salt"].get<std::string>())->size(), 32u);
  EXPECT_EQ(base64DecodeStrict((*challenge)["publicKey"].get<std::string>())->size(), 384u);
  ASSERT_TRUE(host->published().pairingPrompt);
  EXPECT_TRUE(host->published().pairingPrompt->approved);
  // Read before the proof is sent, since successful pairing removes the prompt.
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
  // The new phone is expected at the end of the list.
  EXPECT_EQ(host->published().authorizedDevices.back().id, phone.clientID);
  EXPECT_EQ(host->published().connectedDeviceNames, std::vector<std::string>{"Béla iPhone-ja"});
  EXPECT_EQ(peerOf(*phone.connection)->deviceID, phone.clientID);

  // The first request of the new session uses the token and session identifier just handed out and
  // starts its sequence at 1.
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
  // The code goes in as text, so its leading zero counts as one of the six digits.
  decide(phone.requestID, true, "042917");
  const auto challenge = lastOfType(*phone.connection, "pairingChallenge");
  ASSERT_TRUE(challenge);
  ASSERT_TRUE(host->published().pairingPrompt);
  EXPECT_TRUE(host->published().pairingPrompt->approved);
  // The prompt turns approved but leaves its code empty: in this direction the phone is the one
  // showing it.
  EXPECT_EQ(host->published().pairingPrompt->code, "");

  const auto replies = exchange(*phone.connection, proofMessage(phone, *challenge, "042917"));
  ASSERT_EQ(typesOf(replies), Types{"paired"});
  // The peer carrying the phone's identifier shows that the connection itself is now
  // authenticated.
  EXPECT_EQ(peerOf(*phone.connection)->deviceID, phone.clientID);
}

}  // namespace
}  // namespace tovrane::test
