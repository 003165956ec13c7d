// Pairing a phone over real loopback TLS, from the phone's side: its SRP-6a half is played by
// fast-srp-hap in node (an implementation independent of the host's), and it forms the SRP
// identity from the certificate it saw in the handshake, as a phone does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/base64.h"
#include "base/uuid.h"
#include "support/node_srp_client.h"
#include "tls_host_fixture.h"

namespace tovrane::test {
namespace {

using nlohmann::json;

constexpr const char* kPhoneName = "Kata telefonja";

// Lower-case hexadecimal SHA-256 of the certificate the phone received.
std::string fingerprintOf(const std::string& certificateDer) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(certificateDer.data()), certificateDer.size(),
         digest);
  std::string hex;
  for (const unsigned char byte : digest) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

std::vector<std::uint8_t> decoded(const json& message, const char* key) {
  if (!message.contains(key) || !message[key].is_string()) return {};
  return base64DecodeStrict(message[key].get<std::string>()).value_or(std::vector<std::uint8_t>{});
}

std::vector<std::string> keysOf(const json& message) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : message.items()) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  return keys;
}

// One phone's pairing attempt: its connection and its ids.
struct PairingAttempt {
  std::unique_ptr<TestPhone> phone;
  std::string requestID = Uuid::random()->toString();
  std::string clientID = Uuid::random()->toString();

  // "pairingRequest" with A; node's exchange starts for the identity formed from `fingerprint`.
  bool request(NodeSrpClient& srp, const std::string& fingerprint, bool codeOnPhone) {
    const std::vector<std::uint8_t> publicKey =
        srp.start("Tovrane.code-pairing.v1|" + requestID + "|" + clientID + "|" + fingerprint);
    return phone->sendJson({{"type", "pairingRequest"},
                            {"requestID", requestID},
                            {"clientID", clientID},
                            {"clientName", kPhoneName},
                            {"codeOnPhone", codeOnPhone},
                            {"publicKey", base64Encode(publicKey)},
                            {"deviceKind", "iphone"}});
  }
  // "pairingProof" with M1 for the code and the challenge.
  bool prove(NodeSrpClient& srp, const std::string& code, const json& challenge) {
    const auto response =
        srp.respond(code, decoded(challenge, "salt"), decoded(challenge, "publicKey"));
    return phone->sendJson({{"type", "pairingProof"},
                            {"requestID", requestID},
                            {"proof", base64Encode(response.proof)}});
  }
};

class CodePairingTlsTest : public TlsHostFixture {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(startHost()); }

  // A connected phone that has asked to pair; its identity binds the certificate it saw unless
  // the test names another fingerprint.
  PairingAttempt requestPairing(bool codeOnPhone, std::optional<std::string> fingerprint = {}) {
    PairingAttempt attempt;
    attempt.phone = TestPhone::connect(port);
    if (!attempt.phone) {
      ADD_FAILURE() << "no connection";
      return attempt;
    }
    EXPECT_TRUE(attempt.request(
        srp, fingerprint.value_or(fingerprintOf(attempt.phone->peerCertificateDer())),
        codeOnPhone));
    return attempt;
  }

  // Runs the main queue until the published prompt satisfies `wanted`.
  std::optional<CodePairingPrompt> waitForPrompt(
      const std::function<bool(const std::optional<CodePairingPrompt>&)>& wanted) {
    const auto deadline = std::chrono::steady_clock::now() + TestPhone::kDefaultTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      world->time.runUntilIdle();
      const auto& prompt = world->host->published().pairingPrompt;
      if (wanted(prompt)) return prompt;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "the prompt never reached the wanted state";
    return world->host->published().pairingPrompt;
  }
  std::optional<CodePairingPrompt> promptFor(const std::string& requestID, bool approved) {
    return waitForPrompt([&](const auto& prompt) {
      return prompt && prompt->id == requestID && prompt->approved == approved;
    });
  }

  // The user of this computer decides, as the pairing window does: on the main thread.
  void decide(const std::string& requestID, bool approved,
              const std::optional<std::string>& code = std::nullopt) {
    world->host->decidePairing(requestID, approved, code);
  }

  // Approves and reads the challenge; the code the phone must prove is returned with it (the
  // one this computer shows, or `typedCode` when the phone shows it).
  std::pair<json, std::string> approve(PairingAttempt& attempt, bool codeOnPhone,
                                       const std::string& typedCode = "") {
    EXPECT_TRUE(promptFor(attempt.requestID, false));
    decide(attempt.requestID, true,
           codeOnPhone ? std::optional<std::string>(typedCode) : std::nullopt);
    const auto challenge = nextReply(*attempt.phone);
    if (!challenge) {
      ADD_FAILURE() << "no challenge";
      return {};
    }
    const auto prompt = promptFor(attempt.requestID, true);
    std::string code = typedCode;
    if (!codeOnPhone && prompt) code = prompt->code;
    return {*challenge, code};
  }

  // A "pair" line of the legacy exchange and its reply's "messageCode" ("paired" on success).
  std::string legacyPair(TestPhone& phone, const std::string& code) {
    if (!phone.sendJson({{"type", "pair"},
                         {"code", code},
                         {"clientID", Uuid::random()->toString()},
                         {"clientName", kPhoneName}})) {
      return "not sent";
    }
    const auto reply = nextReply(phone);
    if (!reply) return "no reply";
    if ((*reply)["type"] == "paired") return "paired";
    return reply->value("messageCode", reply->dump());
  }

  std::string activePairCode() {
    world->time.runUntilIdle();
    return world->host->published().pairCode;
  }

  NodeSrpClient srp;
};

// Both ways of showing the code: on this computer (the user types it into the phone), or on the
// phone (the user types it here). The phone checks the server proof, and the same connection is
// then a session of the new device; the token opens a new session too.
class CodePairingModesTest : public CodePairingTlsTest,
                             public ::testing::WithParamInterface<bool> {};

TEST_P(CodePairingModesTest, PhonePairsAndUsesTheNewToken) {
  const bool codeOnPhone = GetParam();
  auto attempt = requestPairing(codeOnPhone);
  ASSERT_TRUE(attempt.phone);
  const auto prompt = promptFor(attempt.requestID, false);
  ASSERT_TRUE(prompt);
  EXPECT_EQ(prompt->phoneName, kPhoneName);
  EXPECT_EQ(prompt->codeShownOnPhone, codeOnPhone);
  EXPECT_EQ(prompt->deviceKind, "iphone");

  // A leading zero that careless formatting would drop.
  const auto [challenge, code] = approve(attempt, codeOnPhone, "012345");
  ASSERT_EQ(challenge["type"], "pairingChallenge");
  EXPECT_EQ(keysOf(challenge),
            (std::vector<std::string>{"publicKey", "requestID", "salt", "type"}));
  EXPECT_EQ(challenge["requestID"], attempt.requestID);
  EXPECT_EQ(decoded(challenge, "salt").size(), 32u);
  EXPECT_EQ(decoded(challenge, "publicKey").size(), 384u);
  ASSERT_EQ(code.size(), 6u);
  EXPECT_TRUE(std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }));
  const auto approved = world->host->published().pairingPrompt;
  ASSERT_TRUE(approved);
  EXPECT_EQ(approved->code, codeOnPhone ? "" : code);

  ASSERT_TRUE(attempt.prove(srp, code, challenge));
  const auto paired = nextReply(*attempt.phone);
  ASSERT_TRUE(paired);
  ASSERT_EQ((*paired)["type"], "paired") << paired->dump();
  EXPECT_TRUE(srp.confirm(decoded(*paired, "serverProof")));
  EXPECT_EQ((*paired)["requestID"], attempt.requestID);
  EXPECT_EQ((*paired)["protocolVersion"], 2);
  EXPECT_EQ((*paired)["featureLevel"], 8);
  for (const char* key :
       {"token", "sessionID", "hostID", "mac", "name", "tailnetIP", "tailnetHost",
        "directEndpoints", "naturalScroll", "remoteAccessEnabled", "p2p", "wakeMACs"}) {
    EXPECT_TRUE(paired->contains(key)) << key;
  }
  const std::string token = paired->value("token", "");
  const std::string sessionID = paired->value("sessionID", "");

  // The prompt goes and the device list shows the phone.
  waitForPrompt([](const auto& shown) { return !shown; });
  const auto& devices = world->host->published().authorizedDevices;
  EXPECT_TRUE(std::any_of(devices.begin(), devices.end(), [&](const AuthorizedDevice& device) {
    return device.id == attempt.clientID && device.name == kPhoneName;
  }));

  attempt.phone->adoptSession(token, sessionID);
  ASSERT_TRUE(attempt.phone->sendCommand({{"type", "ping"}, {"sentAt", 7.5}}));
  EXPECT_EQ(nextReply(*attempt.phone), (json{{"type", "pong"}, {"sentAt", 7.5}}));

  auto again = TestPhone::connect(port);
  ASSERT_NE(again, nullptr);
  ASSERT_TRUE(again->hello(token, attempt.clientID));
  ASSERT_TRUE(again->sendCommand({{"type", "ping"}, {"sentAt", 8}}));
  EXPECT_EQ(nextReply(*again), (json{{"type", "pong"}, {"sentAt", 8}}));
}

INSTANTIATE_TEST_SUITE_P(CodeShown, CodePairingModesTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "OnPhone" : "OnHost"; });

// Proofs that must fail: the wrong code, and the right code under the identity of another
// certificate (a phone that handshook with someone else). Neither reply says why, the prompt is
// withdrawn, the connection stays open and unauthenticated, and a second proof gets nowhere.
TEST_F(CodePairingTlsTest, WrongCodeOrCertificateFailsWithoutAReason) {
  struct Case {
    const char* name;
    bool wrongCode;
    bool otherCertificate;
  };
  for (const Case& row :
       {Case{"wrong code", true, false}, Case{"other certificate", false, true}}) {
    SCOPED_TRACE(row.name);
    // Requests must be 5 s apart: each row has a host of its own.
    world.reset();
    ASSERT_NO_FATAL_FAILURE(startHost());
    auto attempt =
        requestPairing(true, row.otherCertificate ? std::optional<std::string>(std::string(64, 'a'))
                                                  : std::nullopt);
    ASSERT_TRUE(attempt.phone);
    const auto [challenge, code] = approve(attempt, true, "482913");
    ASSERT_EQ(challenge["type"], "pairingChallenge");
    ASSERT_TRUE(attempt.prove(srp, row.wrongCode ? "482914" : code, challenge));
    EXPECT_EQ(nextReply(*attempt.phone), (json{{"type", "pairingFailed"}}));
    waitForPrompt([](const auto& shown) { return !shown; });

    ASSERT_TRUE(attempt.prove(srp, code, challenge));
    EXPECT_EQ(nextReply(*attempt.phone), (json{{"type", "pairingFailed"}}));
    ASSERT_TRUE(attempt.phone->sendJson({{"type", "ping"}, {"token", "x"}}));
    EXPECT_EQ((*nextReply(*attempt.phone))["type"], "authenticationError");
  }
}

// Code pairing and the legacy code share one host-wide list of failures: nine wrong legacy codes
// still let a code-pairing request through, its wrong proof is the tenth failure, and from then
// on even the right legacy code is refused. The per-connection limit of the legacy code reaches
// the phone before the connection closes.
TEST_F(CodePairingTlsTest, FailuresOfBothKindsShareTheHostWideLimit) {
  auto first = TestPhone::connect(port);
  auto second = TestPhone::connect(port);
  ASSERT_TRUE(first && second);
  const std::string rightCode = activePairCode();
  ASSERT_EQ(rightCode.size(), 6u);
  const std::string wrongCode = rightCode == "000000" ? "000001" : "000000";
  for (int i = 0; i < 5; ++i) EXPECT_EQ(legacyPair(*first, wrongCode), "pair.invalid") << i;
  EXPECT_EQ(legacyPair(*first, rightCode), "pair.attemptLimit");
  EXPECT_NE(first->waitClosed(), TestPhone::Closure::stillOpen);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(legacyPair(*second, wrongCode), "pair.invalid") << i;

  auto attempt = requestPairing(true);
  ASSERT_TRUE(attempt.phone);
  const auto [challenge, code] = approve(attempt, true, "550011");
  ASSERT_EQ(challenge["type"], "pairingChallenge");
  ASSERT_TRUE(attempt.prove(srp, "550012", challenge));
  EXPECT_EQ(nextReply(*attempt.phone), (json{{"type", "pairingFailed"}}));

  EXPECT_EQ(legacyPair(*second, rightCode), "pair.rateLimit");
  auto fresh = TestPhone::connect(port);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(legacyPair(*fresh, rightCode), "pair.rateLimit");
}

// The legacy code over TLS: the right code pairs (without the fields of code pairing), the token
// opens a session, and the used code is spent while the next one shown works.
TEST_F(CodePairingTlsTest, LegacyCodePairsOnceAndItsTokenWorks) {
  auto phone = TestPhone::connect(port);
  ASSERT_NE(phone, nullptr);
  const std::string code = activePairCode();
  const std::string clientID = Uuid::random()->toString();
  ASSERT_TRUE(phone->sendJson({{"type", "pair"}, {"code", code}, {"clientID", clientID}}));
  const auto paired = nextReply(*phone);
  ASSERT_TRUE(paired);
  ASSERT_EQ((*paired)["type"], "paired") << paired->dump();
  EXPECT_FALSE(paired->contains("requestID"));
  EXPECT_FALSE(paired->contains("serverProof"));
  phone->adoptSession(paired->value("token", ""), paired->value("sessionID", ""));
  ASSERT_TRUE(phone->sendCommand({{"type", "ping"}, {"sentAt", 1}}));
  EXPECT_EQ(nextReply(*phone), (json{{"type", "pong"}, {"sentAt", 1}}));

  auto other = TestPhone::connect(port);
  ASSERT_NE(other, nullptr);
  // Expired until the next code is stored, then simply wrong.
  EXPECT_THAT(legacyPair(*other, code), ::testing::AnyOf("pair.expired", "pair.invalid"));
  std::string next = activePairCode();
  for (auto deadline = std::chrono::steady_clock::now() + TestPhone::kDefaultTimeout;
       next == code && std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
    next = activePairCode();
  }
  ASSERT_NE(next, code);
  EXPECT_EQ(legacyPair(*other, next), "paired");
}

}  // namespace
}  // namespace tovrane::test
