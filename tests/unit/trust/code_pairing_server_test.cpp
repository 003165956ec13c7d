/*
 * Plays both sides of a code pairing: CodePairingServer as the host, and a real SrpClient as the
 * phone. The server is built from the request, the certificate fingerprint, the code and the
 * phone's public key; its challenge() supplies salt and key, from which the phone computes a
 * proof; verify() then returns the server's own proof or throws. A server allows one attempt, so
 * tests that need several proofs build a new server each time. Two exception types are kept apart:
 * CodePairing::Failure for bad messages and spent attempts, and SrpFailure for failures of the SRP
 * calculation.
 */
#include "trust/code_pairing_server.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/base64.h"
#include "counting_random.h"
#include "scripted_random.h"
#include "trust/code_pairing.h"
#include "trust/secure_store.h"
#include "trust/srp_client.h"
#include "trust/srp_failure.h"
#include "trust/srp_parameters.h"

namespace tovrane {
namespace {

using test::ScriptedRandom;

const std::string kServerRequestID = "6F1C2B9E-3A4D-4E5F-8A9B-0C1D2E3F4A5B";
const std::string kServerClientID = "0E9D8C7B-6A59-4847-B635-24130F1E2D3C";
const std::string kFingerprint(64, 'a');
// The leading zeros matter: a code treated as a number would become 7351 and no longer have six
// digits.
const std::string kCode = "007351";

std::string base64Of(const std::vector<std::uint8_t>& bytes) { return base64Encode(bytes); }

// The phone of the exchange, holding a and the code it will type.
class CodePairingServerTest : public ::testing::Test {
 protected:
  // One key pair serves the whole test, so every server built in a loop sees the same phone.
  const SrpClient phone_{CodePairing::configuration(), SystemRandom::shared()};
  const std::string username_ =
      CodePairing::username(kServerRequestID, kServerClientID, kFingerprint);

  // The random source is a parameter so that a test can fix the salt or make the generator fail.
  // The salt and the server key differ from server to server with the default source.
  CodePairingServer makeServer(RandomSource& random = SystemRandom::shared()) const {
    return CodePairingServer(kServerRequestID, kServerClientID, kFingerprint, kCode,
                             base64Of(phone_.publicKey()), random);
  }

  // The phone's answer to the challenge: its proof, and the server proof it expects.
  SrpClient::Response answer(const nlohmann::json& challenge, const std::string& code = kCode,
                             const std::string& username = "") const {
    // Decodes the challenge as a phone would, so a proof fits only the server whose challenge was
    // passed in. The challenge must carry valid base64 in both fields.
    const std::vector<std::uint8_t> salt =
        *base64DecodeStrict(challenge["salt"].get<std::string>());
    const std::vector<std::uint8_t> serverKey =
        *base64DecodeStrict(challenge["publicKey"].get<std::string>());
    // An empty username stands for the fixture's own, because a non-static member cannot be a
    // default argument.
    return phone_.respond(username.empty() ? username_ : username, code, salt, serverKey);
  }

  // The requestID can be replaced to imitate a proof that belongs to another request.
  static nlohmann::json proofMessage(const std::vector<std::uint8_t>& proof,
                                     const std::string& requestID = kServerRequestID) {
    return {{"type", "pairingProof"}, {"requestID", requestID}, {"proof", base64Encode(proof)}};
  }
};

TEST(CodePairingTest, UsernameJoinsRequestClientAndFingerprint) {
  // The username carries the request, the client and the certificate fingerprint into the SRP
  // calculation. Changing the prefix, the order or the separators on one side only would make
  // every proof fail.
  EXPECT_EQ(CodePairing::username("R", "C", "ab12"), "Tovrane.code-pairing.v1|R|C|ab12");
}

TEST(CodePairingTest, Base64FieldMustDecodeToExactlyTheCount) {
  // 31, 32 and 33 bytes all encode to 44 base64 characters, so the check has to count the decoded
  // bytes. The number 32 is refused although it equals the wanted count, because the field must be
  // text.
  const struct {
    const char* name;
    nlohmann::json value;
    bool accepted;
  } cases[] = {
      {"32 bytes", base64Encode(std::vector<std::uint8_t>(32, 7)), true},
      {"31 bytes", base64Encode(std::vector<std::uint8_t>(31, 7)), false},
      {"33 bytes", base64Encode(std::vector<std::uint8_t>(33, 7)), false},
      {"line break inside", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\nAAA=", false},
      {"missing padding", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", false},
      {"URL alphabet", "-_AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", false},
      {"a number", 32, false},
      {"null", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stays empty when the call throws. Only CodePairing::Failure counts as a refusal; another
    // exception would end the test.
    std::optional<std::vector<std::uint8_t>> bytes;
    try {
      bytes = CodePairing::bytesFromBase64Field(c.value, 32);
    } catch (const CodePairing::Failure&) {
    }
    EXPECT_EQ(bytes.has_value(), c.accepted);
  }
}

TEST(CodePairingTest, Base64FieldLongerThanTwiceTheCountIsRefusedUnread) {
  // 772 characters of valid base64 for 579 bytes: refused by its length before decoding.
  const std::string text = base64Encode(std::vector<std::uint8_t>(579, 1));
  // Twice 384 is 768, so 772 characters are over the bound, and the 769 used below are over it by
  // one.
  ASSERT_EQ(text.size(), 772u);
  EXPECT_THROW(CodePairing::bytesFromBase64Field(text, 384), CodePairing::Failure);
  EXPECT_THROW(CodePairing::bytesFromBase64Field(std::string(769, 'A'), 384), CodePairing::Failure);
}

TEST_F(CodePairingServerTest, ChallengeCarriesRequestSaltAndPaddedKey) {
  std::vector<std::uint8_t> salt(32, 0x11);
  // A leading zero byte would get lost if the salt passed through a big number on its way into the
  // message; the comparison below would notice.
  salt[0] = 0;
  ScriptedRandom random;
  random.push(salt);
  const CodePairingServer server = makeServer(random);
  const nlohmann::json challenge = server.challenge();
  // Exactly four members, so an additional field in the challenge fails the test.
  EXPECT_EQ(challenge.size(), 4u);
  EXPECT_EQ(challenge["type"], "pairingChallenge");
  EXPECT_EQ(challenge["requestID"], kServerRequestID);
  EXPECT_EQ(base64DecodeStrict(challenge["salt"].get<std::string>()), salt);
  const auto serverKey = base64DecodeStrict(challenge["publicKey"].get<std::string>());
  ASSERT_TRUE(serverKey);
  // The key is always sent in its full width of 384 bytes. A number with leading zero bytes must
  // be padded, not shortened.
  EXPECT_EQ(serverKey->size(), 384u);
  EXPECT_EQ(server.username(), username_);
}

TEST_F(CodePairingServerTest, RightProofGivesTheServerProofOnce) {
  CodePairingServer server = makeServer();
  const SrpClient::Response response = answer(server.challenge());
  const std::string serverProof = server.verify(proofMessage(response.proof));
  // The proof the server returns must be the one the phone worked out for itself; this is how the
  // phone knows that the host has the code as well.
  EXPECT_EQ(base64DecodeStrict(serverProof), response.expectedServerProof);
  EXPECT_TRUE(server.consumed());
  // Even the proof that was just accepted is refused the second time, now as a spent attempt and
  // not as a mismatch.
  EXPECT_THROW(server.verify(proofMessage(response.proof)), CodePairing::Failure);
}

TEST_F(CodePairingServerTest, ProofOfAnotherCodeOrCertificateFails) {
  // An empty username keeps the right one, so each case differs from a good exchange in one
  // respect. The second case keeps the right code but binds the proof to another fingerprint, and
  // fails with the same kind as a wrong code.
  const struct {
    const char* name;
    std::string code;
    std::string username;
  } cases[] = {
      {"another code", "007352", ""},
      {"another certificate", kCode,
       CodePairing::username(kServerRequestID, kServerClientID, std::string(64, 'b'))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CodePairingServer server = makeServer();
    const SrpClient::Response response = answer(server.challenge(), c.code, c.username);
    try {
      (void)server.verify(proofMessage(response.proof));
      // Reached only if verify() returns; without it, a wrongly accepted proof would go unnoticed
      // here.
      ADD_FAILURE() << "accepted";
    } catch (const SrpFailure& failure) {
      EXPECT_EQ(failure.kind(), SrpFailure::Kind::proofMismatch);
    }
    // A right proof after a wrong one is too late: each approval allows one proof.
    EXPECT_THROW(server.verify(proofMessage(answer(server.challenge()).proof)),
                 CodePairing::Failure);
  }
}

TEST_F(CodePairingServerTest, MalformedProofMessagesAreRefused) {
  // The requestID is looked at before the proof. The second case shows this: its proof is too
  // short as well, at 3 bytes, yet the attempt is not spent. Once the requestID matches, a bad
  // proof costs the attempt.
  const struct {
    const char* name;
    nlohmann::json message;
    bool consumes;  // the request was the right one, so the one attempt is spent
  } cases[] = {
      {"another requestID", proofMessage(std::vector<std::uint8_t>(32), kServerClientID), false},
      {"requestID missing", {{"type", "pairingProof"}, {"proof", "AAAA"}}, false},
      {"proof of 31 bytes", proofMessage(std::vector<std::uint8_t>(31)), true},
      {"proof missing", {{"type", "pairingProof"}, {"requestID", kServerRequestID}}, true},
      {"proof not text",
       {{"type", "pairingProof"}, {"requestID", kServerRequestID}, {"proof", 12}},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CodePairingServer server = makeServer();
    EXPECT_THROW(server.verify(c.message), CodePairing::Failure);
    EXPECT_EQ(server.consumed(), c.consumes);
  }
}

TEST_F(CodePairingServerTest, UnusableCodeOrClientKeyIsRefusedAtConstruction) {
  std::vector<std::uint8_t> zeros(384, 0);
  // The code must be six ASCII digits: the full-width ones are six characters too, but take 18
  // bytes in UTF-8. The last key has the right length of 384 bytes, so it gets past the field
  // check and is refused by the SRP side.
  const struct {
    const char* name;
    std::string code;
    nlohmann::json publicKey;
    bool srpFailure;  // else CodePairing::Failure
  } cases[] = {
      {"five digits", "12345", base64Of(phone_.publicKey()), false},
      {"seven digits", "1234567", base64Of(phone_.publicKey()), false},
      {"a letter", "12a456", base64Of(phone_.publicKey()), false},
      {"full-width digits", "１２３４５６", base64Of(phone_.publicKey()), false},
      {"A of 383 bytes", kCode, base64Of(std::vector<std::uint8_t>(383, 1)), false},
      {"A of 385 bytes", kCode, base64Of(std::vector<std::uint8_t>(385, 1)), false},
      {"A not text", kCode, 5, false},
      {"A = 0", kCode, base64Of(zeros), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The constructor itself has to throw, so no server exists that could send a challenge for an
    // unusable request.
    try {
      CodePairingServer server(kServerRequestID, kServerClientID, kFingerprint, c.code, c.publicKey,
                               SystemRandom::shared());
      ADD_FAILURE() << "accepted";
    } catch (const SrpFailure& failure) {
      EXPECT_TRUE(c.srpFailure);
      EXPECT_EQ(failure.kind(), SrpFailure::Kind::badClientKey);
    } catch (const CodePairing::Failure&) {
      EXPECT_FALSE(c.srpFailure);
    }
  }
}

TEST_F(CodePairingServerTest, FailingRandomSourceIsReported) {
  test::CountingRandom random;
  // The generator's refusal surfaces while the server is being constructed, as a
  // SecureStore::Failure and not as a pairing or SRP failure.
  random.failing = true;
  EXPECT_THROW(makeServer(random), SecureStore::Failure);
}

}  // namespace
}  // namespace tovrane
