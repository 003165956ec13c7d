// Our SRP-6a server against an independent client (fast-srp-hap in node): both proofs and the
// session key must agree, including where a leading zero byte tests the padding.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/random.h"
#include "base/uuid.h"
#include "support/node_srp_client.h"
#include "trust/code_pairing.h"
#include "trust/code_pairing_server.h"
#include "trust/pair_code.h"
#include "trust/secure_store.h"
#include "trust/srp_client.h"
#include "trust/srp_failure.h"
#include "trust/srp_parameters.h"
#include "trust/srp_server.h"
#include "trust/srp_verifier.h"
#include "unit/trust/scripted_random.h"

namespace tovrane {
namespace {

using test::NodeSrpClient;
using test::ScriptedRandom;
using test::toVector;

// That is 32 times the average; the chance that all 8192 draws miss is (255/256)^8192, about 1 in
// 10^14.
constexpr int kSearchLimit = 8192;  // a zero top byte takes 256 draws on average

std::vector<std::uint8_t> randomBytes(std::size_t count) {
  return *SystemRandom::shared().bytes(count);
}

// One pairing: the request's identity, the code, and the random values the test may force.
struct Exchange {
  std::string requestID = Uuid::random()->toString();
  std::string clientID = Uuid::random()->toString();
  // Members are initialised in the order they are declared, so requestID has to stay above this
  // line.
  std::string fingerprint = SecureStore::sha256Hex(requestID);
  std::string code = *PairCode::generate(SystemRandom::shared());
  std::vector<std::uint8_t> a = randomBytes(SrpClient::kPrivateKeyLength);
  std::vector<std::uint8_t> salt = randomBytes(CodePairing::kSaltLength);
  std::optional<std::vector<std::uint8_t>> b;  // drawn by the server unless forced

  std::string username() const { return CodePairing::username(requestID, clientID, fingerprint); }
  // Computed anew on each call from the current code and salt, so a value forced after
  // construction still counts.
  SrpVerifier verifier() const {
    return SrpVerifier::withSalt(CodePairing::configuration(), username(), code, salt);
  }
};

// The scripted source hands out `a` as the private key, so the same `a` gives the same public key
// each time.
SrpClient clientWith(const std::vector<std::uint8_t>& a) {
  ScriptedRandom random;
  random.push(a);
  return SrpClient(CodePairing::configuration(), random);
}

// The public key depends on the exchange's code and salt as well as on `b`, through the verifier.
SrpServer serverWith(const Exchange& exchange, const std::vector<std::uint8_t>& b) {
  ScriptedRandom random;
  random.push(b);
  return SrpServer(CodePairing::configuration(), exchange.verifier().verifier, random);
}

// Draws values until `wanted` holds for one; fails the test after kSearchLimit draws.
std::vector<std::uint8_t> search(
    const std::function<bool(const std::vector<std::uint8_t>&)>& wanted) {
  for (int attempt = 0; attempt < kSearchLimit; ++attempt) {
    std::vector<std::uint8_t> value = randomBytes(32);
    if (wanted(value)) return value;
  }
  throw std::runtime_error("no draw with the wanted property");
}

class NodeSrpExchangeTest : public ::testing::Test {
 protected:
  // One node process for the suite. Started here rather than in SetUpTestSuite, where a
  // failure would only mark the tests skipped.
  void SetUp() override {
    // A failed start leaves node_ empty: this test's body is skipped as failed, and the next test
    // tries again.
    if (!node_) {
      ASSERT_NO_THROW(node_ = std::make_unique<NodeSrpClient>());
    }
  }
  static void TearDownTestSuite() { node_.reset(); }

  // Runs the exchange through CodePairingServer with the phone typing `typed`.
  static void run(const Exchange& exchange, const std::string& typed) {
    // Node gets the private key from the test, so both clients must arrive at the same public key.
    // Checking that first keeps a client mismatch apart from a server one.
    const std::vector<std::uint8_t> clientKey = node_->start(exchange.username(), exchange.a);
    const SrpClient reference = clientWith(exchange.a);
    ASSERT_EQ(clientKey, reference.publicKey());

    ScriptedRandom random;
    // The order matters: the server takes the salt from the scripted source first, then its
    // private key.
    random.push(exchange.salt);
    if (exchange.b) random.push(*exchange.b);
    CodePairingServer server(exchange.requestID, exchange.clientID, exchange.fingerprint,
                             exchange.code, base64Encode(clientKey), random);
    const nlohmann::json challenge = server.challenge();
    const std::vector<std::uint8_t> salt =
        *base64DecodeStrict(challenge["salt"].get<std::string>());
    const std::vector<std::uint8_t> serverKey =
        *base64DecodeStrict(challenge["publicKey"].get<std::string>());
    ASSERT_EQ(salt, exchange.salt);
    // 384 bytes is the full 3072 bits. A key below 2^3064 would fit in 383, so this fails if a
    // leading zero byte is dropped.
    ASSERT_EQ(serverKey.size(), 384u);

    const NodeSrpClient::Response phone = node_->respond(typed, salt, serverKey);
    const nlohmann::json proof{{"type", "pairingProof"},
                               {"requestID", exchange.requestID},
                               {"proof", base64Encode(phone.proof)}};
    // A mistyped code changes nothing up to this point; it shows only in the proof, which the
    // server must reject by throwing.
    if (typed != exchange.code) {
      EXPECT_THROW(server.verify(proof), SrpFailure);
      return;
    }
    // Each side proves itself to the other: the server accepts the phone's proof and returns its
    // own, which node then checks.
    const std::string serverProof = server.verify(proof);
    EXPECT_TRUE(node_->confirm(*base64DecodeStrict(serverProof)));
    // Our own client answers the same challenge, so the session key and proof are compared byte
    // for byte between two implementations.
    const SrpClient::Response ours =
        reference.respond(exchange.username(), exchange.code, salt, serverKey);
    EXPECT_EQ(phone.sessionKey, toVector(ours.sessionKey));
    EXPECT_EQ(phone.proof, ours.proof);
  }

  static std::unique_ptr<NodeSrpClient> node_;
};

std::unique_ptr<NodeSrpClient> NodeSrpExchangeTest::node_;

TEST_F(NodeSrpExchangeTest, RandomExchangesAgree) {
  for (int round = 0; round < 46; ++round) {
    SCOPED_TRACE(round);
    Exchange exchange;
    // Rounds 0, 8, 16, 24, 32 and 40 get a salt that starts with a zero byte, which chance alone
    // would give once in 256.
    if (round % 8 == 0) exchange.salt[0] = 0;
    // A fatal assertion inside run returns from run only; this wrapper makes it end the test too.
    ASSERT_NO_FATAL_FAILURE(run(exchange, exchange.code));
  }
}

TEST_F(NodeSrpExchangeTest, LeadingZeroBytesAgree) {
  const struct {
    const char* name;
    // Changes the exchange before it runs, so that one chosen value has leading zero bytes.
    std::function<void(Exchange&)> force;
  } cases[] = {
      {"salt starting with two zero bytes",
       [](Exchange& e) {
         e.salt[0] = 0;
         e.salt[1] = 0;
       }},
      {"A below 2^3064",
       [](Exchange& e) {
         // A top byte of zero in a 384-byte number means it is below 2^(3072 - 8) = 2^3064.
         e.a = search([](const auto& a) { return clientWith(a).publicKey()[0] == 0; });
       }},
      {"B below 2^3064",
       [](Exchange& e) {
         // The search uses the verifier of this exchange, so its code and salt must not change
         // afterwards, or the forced `b` would give another public key.
         e.b = search([&](const auto& b) { return serverWith(e, b).publicKey()[0] == 0; });
       }},
      {"S below 2^3064",
       [](Exchange& e) {
         // The shared secret depends on both keys, so the client's is fixed first and only `b` is
         // varied.
         const std::vector<std::uint8_t> clientKey = clientWith(e.a).publicKey();
         e.b = search(
             [&](const auto& b) { return serverWith(e, b).sharedSecret(clientKey)[0] == 0; });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Exchange exchange;
    c.force(exchange);
    ASSERT_NO_FATAL_FAILURE(run(exchange, exchange.code));
  }
}

TEST_F(NodeSrpExchangeTest, WrongCodeFailsTheProof) {
  Exchange exchange;
  // Both codes are fixed, since a random one could by chance equal the code typed.
  exchange.code = "000000";
  ASSERT_NO_FATAL_FAILURE(run(exchange, "000001"));
}

}  // namespace
}  // namespace tovrane
