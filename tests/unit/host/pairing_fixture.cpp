/*
 * Plays a phone's side of code pairing against the fixture's host: request, user decision, SRP
 * proof, answer. The steps must run in that order for one phone, because the proof is computed
 * from the salt and public key in the host's challenge together with that phone's ids. Replies are
 * whatever the connection recorded after a send, and the code is read from the prompt the host
 * publishes.
 */
#include "pairing_fixture.h"

#include <cstdio>

#include "base/base64.h"
#include "base/random.h"
#include "trust/code_pairing.h"

namespace tovrane::test {

namespace {

// The prefix must be eight characters to give a UUID's shape: "AAAAAAAA" and 1 make
// AAAAAAAA-0000-4000-8000-000000000001, 36 characters plus the terminator in a buffer of 40.
std::string numberedUuid(const char* prefix, int number) {
  char text[40];
  std::snprintf(text, sizeof text, "%s-0000-4000-8000-%012d", prefix, number);
  return text;
}

}  // namespace

std::vector<std::string> typesOf(const std::vector<nlohmann::json>& replies) {
  std::vector<std::string> types;
  // A reply without a "type" adds an empty string, so the result keeps one entry per reply and an
  // unexpected message still shows up in a comparison.
  for (const auto& reply : replies) types.push_back(reply.value("type", ""));
  return types;
}

PairingFixture::PairingPhone PairingFixture::pairingPhone(const std::string& address,
                                                          bool codeOnPhone) {
  ++nextID_;
  PairingPhone phone;
  phone.connection = connect(address);
  phone.requestID = numberedUuid("AAAAAAAA", nextID_);
  phone.clientID = numberedUuid("CCCCCCCC", nextID_);
  phone.srp = std::make_unique<SrpClient>(CodePairing::configuration(), SystemRandom::shared());
  phone.codeOnPhone = codeOnPhone;
  return phone;
}

nlohmann::json PairingFixture::requestMessage(const PairingPhone& phone) {
  return {{"type", "pairingRequest"},
          {"requestID", phone.requestID},
          {"clientID", phone.clientID},
          {"clientName", "Béla iPhone-ja"},
          {"codeOnPhone", phone.codeOnPhone},
          {"publicKey", base64Encode(phone.srp->publicKey())},
          {"deviceKind", "iphone"}};
}

std::vector<nlohmann::json> PairingFixture::exchange(FakeConnection& connection,
                                                     const nlohmann::json& message) {
  // The count is taken before sending, so older messages on the same connection are not mistaken
  // for answers to this one.
  const std::size_t mark = connection.sentMessages().size();
  sendJson(connection, message);
  return repliesSince(connection, mark);
}

void PairingFixture::requestAccepted(PairingPhone& phone) {
  EXPECT_TRUE(exchange(*phone.connection, requestMessage(phone)).empty());
  // A failed ASSERT leaves just this function, not its caller, which is why pair() looks at the
  // prompt again.
  ASSERT_TRUE(host->published().pairingPrompt);
  EXPECT_EQ(host->published().pairingPrompt->id, phone.requestID);
}

void PairingFixture::decide(const std::string& requestID, bool approved,
                            std::optional<std::string> code) {
  host->decidePairing(requestID, approved, std::move(code));
  runUntilIdle();
}

nlohmann::json PairingFixture::proofMessage(const PairingPhone& phone,
                                            const nlohmann::json& challenge,
                                            const std::string& code) const {
  const auto salt = base64DecodeStrict(challenge.at("salt").get<std::string>());
  const auto serverKey = base64DecodeStrict(challenge.at("publicKey").get<std::string>());
  const std::string username =
      CodePairing::username(phone.requestID, phone.clientID, host->identity()->fingerprint());
  const auto response = phone.srp->respond(username, code, *salt, *serverKey);
  return {{"type", "pairingProof"},
          {"requestID", phone.requestID},
          {"proof", base64Encode(response.proof)}};
}

nlohmann::json PairingFixture::pair(PairingPhone& phone) {
  requestAccepted(phone);
  decide(phone.requestID, true);
  const auto challenge = lastOfType(*phone.connection, "pairingChallenge");
  EXPECT_TRUE(challenge);
  // ASSERT macros need a void function, so this one returns an empty value itself before anything
  // is dereferenced.
  if (!challenge || !host->published().pairingPrompt) return {};
  const std::string code = host->published().pairingPrompt->code;
  const auto replies = exchange(*phone.connection, proofMessage(phone, *challenge, code));
  EXPECT_EQ(typesOf(replies), std::vector<std::string>{"paired"});
  return replies.empty() ? nlohmann::json() : replies.back();
}

std::optional<nlohmann::json> PairingFixture::lastOfType(const FakeConnection& connection,
                                                         const std::string& type) {
  const auto all = connection.sentMessages();
  // Searches from the newest message back, so a repeated challenge yields its latest copy.
  for (auto message = all.rbegin(); message != all.rend(); ++message) {
    if (message->value("type", "") == type) return *message;
  }
  return std::nullopt;
}

std::size_t PairingFixture::failureCount() const { return host->pairingFailureCount(); }

}  // namespace tovrane::test
