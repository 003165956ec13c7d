/*
 * Runs the SRP key exchange with client and server in one process. The published RFC 5054 vectors
 * pin the arithmetic, a tiny group forces a zero public key, and the fixture covers the 3072-bit
 * group with SHA-256. In each exchange the server works from a verifier derived from salt,
 * identity and password, while the client answers from the password itself. Both must reach the
 * same secret, and then the server checks the client's proof and returns its own. Several tests
 * redraw keys until a value starts with a zero byte, where a lost byte would change a hash.
 */
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/sha.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "scripted_random.h"
#include "trust/srp_client.h"
#include "trust/srp_failure.h"
#include "trust/srp_parameters.h"
#include "trust/srp_server.h"
#include "trust/srp_verifier.h"

namespace tovrane {
namespace {

using test::hexBytes;
using test::ScriptedRandom;
using test::toVector;

// The modulus N as 384 big-endian bytes (3072 / 8), for use as a client key. OpenSSL allocates the
// number when given null, so it is freed here.
std::vector<std::uint8_t> modulus3072() {
  std::vector<std::uint8_t> bytes(384);
  BIGNUM* prime = BN_get_rfc3526_prime_3072(nullptr);
  BN_bn2binpad(prime, bytes.data(), static_cast<int>(bytes.size()));
  BN_free(prime);
  return bytes;
}

// RFC 5054 appendix B: 1024-bit group, SHA-1.
struct Rfc5054Vectors {
  const std::string identity = "alice";
  const std::string password = "password123";
  const std::vector<std::uint8_t> salt = hexBytes("BEB25379 D1A8581E B5A72767 3A2441EE");
  const std::vector<std::uint8_t> k = hexBytes("7556AA04 5AEF2CDD 07ABAF0F 665C3E81 8913186F");
  const std::vector<std::uint8_t> x = hexBytes("94B7555A ABE9127C C58CCF49 93DB6CF8 4D16C124");
  const std::vector<std::uint8_t> v = hexBytes(
      "7E273DE8 696FFC4F 4E337D05 B4B375BE B0DDE156 9E8FA00A 9886D812 9BADA1F1 822223CA 1A605B53"
      "0E379BA4 729FDC59 F105B478 7E5186F5 C671085A 1447B52A 48CF1970 B4FB6F84 00BBF4CE BFBB1681"
      "52E08AB5 EA53D15C 1AFF87B2 B9DA6E04 E058AD51 CC72BFC9 033B564E 26480D78 E955A5E2 9E7AB245"
      "DB2BE315 E2099AFB");
  const std::vector<std::uint8_t> a =
      hexBytes("60975527 035CF2AD 1989806F 0407210B C81EDC04 E2762A56 AFD529DD DA2D4393");
  const std::vector<std::uint8_t> b =
      hexBytes("E487CB59 D31AC550 471E81F0 0F6928E0 1DDA08E9 74A004F4 9E61F5D1 05284D20");
  const std::vector<std::uint8_t> A = hexBytes(
      "61D5E490 F6F1B795 47B0704C 436F523D D0E560F0 C64115BB 72557EC4 4352E890 3211C046 92272D8B"
      "2D1A5358 A2CF1B6E 0BFCF99F 921530EC 8E393561 79EAE45E 42BA92AE ACED8251 71E1E8B9 AF6D9C03"
      "E1327F44 BE087EF0 6530E69F 66615261 EEF54073 CA11CF58 58F0EDFD FE15EFEA B349EF5D 76988A36"
      "72FAC47B 0769447B");
  const std::vector<std::uint8_t> B = hexBytes(
      "BD0C6151 2C692C0C B6D041FA 01BB152D 4916A1E7 7AF46AE1 05393011 BAF38964 DC46A067 0DD125B9"
      "5A981652 236F99D9 B681CBF8 7837EC99 6C6DA044 53728610 D0C6DDB5 8B318885 D7D82C7F 8DEB75CE"
      "7BD4FBAA 37089E6F 9C6059F3 88838E7A 00030B33 1EB76840 910440B1 B27AAEAE EB4012B7 D7665238"
      "A8E3FB00 4B117B58");
  const std::vector<std::uint8_t> u = hexBytes("CE38B959 3487DA98 554ED47D 70A7AE5F 462EF019");
  const std::vector<std::uint8_t> S = hexBytes(
      "B0DC82BA BCF30674 AE450C02 87745E79 90A3381F 63B387AA F271A10D 233861E3 59B48220 F7C4693C"
      "9AE12B0A 6F67809F 0876E2D0 13800D6C 41BB59B6 D5979B5C 00A172B4 A2A5903A 0BDCAF8A 709585EB"
      "2AFAFA8F 3499B200 210DCC1F 10EB3394 3CD67FC8 8A2F39A4 BE5BEC4E C0A3212D C346D7E4 74B29EDE"
      "8A469FFE CA686E5A");
};

TEST(SrpKnownAnswerTest, Rfc5054AppendixBThroughBothRoles) {
  const Rfc5054Vectors rfc;
  const SrpParameters parameters = SrpParameters::rfc5054Group1024(SrpHash::sha1);
  // 1024 bits are 128 bytes.
  EXPECT_EQ(parameters.length(), 128u);
  EXPECT_EQ(parameters.multiplier(), rfc.k);
  EXPECT_EQ(toVector(SrpVerifier::privateKey(parameters, rfc.salt, rfc.identity, rfc.password)),
            rfc.x);
  const SrpVerifier verifier =
      SrpVerifier::withSalt(parameters, rfc.identity, rfc.password, rfc.salt);
  EXPECT_EQ(toVector(verifier.verifier), rfc.v);

  ScriptedRandom random;
  // Order matters: the client is constructed first and takes the first chunk as its private value,
  // the server takes the second. Each chunk is 32 bytes and must be exactly the length the role
  // asks for.
  random.push(rfc.a);
  random.push(rfc.b);
  const SrpClient client(parameters, random);
  const SrpServer server(parameters, verifier.verifier, random);
  EXPECT_EQ(client.publicKey(), rfc.A);
  EXPECT_EQ(server.publicKey(), rfc.B);
  EXPECT_EQ(parameters.scramble(rfc.A, rfc.B), rfc.u);
  // Server and client reach S by different formulas, so each is compared with the published value
  // and not just with the other.
  EXPECT_EQ(toVector(server.sharedSecret(rfc.A)), rfc.S);

  // respond() does the client's whole part in one call: its secret, its proof, and the proof it
  // expects back from the server.
  const SrpClient::Response response = client.respond(rfc.identity, rfc.password, rfc.salt, rfc.B);
  EXPECT_EQ(toVector(response.sharedSecret), rfc.S);
  // The vectors stop at S; the proofs must still agree between the roles.
  EXPECT_EQ(server.verifyClientProof(rfc.identity, rfc.salt, rfc.A, server.sharedSecret(rfc.A),
                                     response.proof),
            response.expectedServerProof);
}

// A tiny group (N = 23, g = 5) in which B ≡ 0 can be forced by choosing b.
TEST(SrpServerTest, DrawsAnotherPrivateValueWhileBIsZero) {
  // One-byte values, so that N has length 1 and B is a single byte.
  const std::uint8_t modulus = 23, generator = 5;
  const SrpParameters parameters(std::span(&modulus, 1), std::span(&generator, 1), SrpHash::sha256);
  unsigned k = 0;
  // Reduces the multi-byte multiplier modulo 23 one byte at a time, most significant first, which
  // keeps the running value small.
  for (std::uint8_t byte : parameters.multiplier()) k = (k * 256 + byte) % modulus;
  const std::uint8_t verifier = k == 0 ? 1 : 7;
  // B is k·v + g^b modulo N. Were k 2 and v 7, k·v would be 14 and the target 9, since 14 + 9 = 23
  // ≡ 0.
  const unsigned target = (modulus - k * verifier % modulus) % modulus;  // g^b must equal −k·v
  ASSERT_NE(target, 0u) << "choose another verifier";
  unsigned exponent = 0;
  // Finds b by trying powers from g^0 = 1 upwards. The loop ends because 5 generates all nonzero
  // residues modulo 23. For a target of 9 it stops at b = 10.
  for (unsigned power = 1; power != target; power = power * generator % modulus) ++exponent;

  // The private value is big-endian, so the small exponent goes into the last byte and the rest
  // stays zero.
  std::vector<std::uint8_t> zeroing(SrpServer::kPrivateKeyLength, 0);
  zeroing.back() = static_cast<std::uint8_t>(exponent);
  std::vector<std::uint8_t> next = zeroing;
  next.back() = static_cast<std::uint8_t>(exponent + 1);
  ScriptedRandom random;
  random.push(zeroing);
  random.push(next);
  const SrpServer server(parameters, std::span(&verifier, 1), random);
  // Both chunks must be gone: a server that accepted B ≡ 0 would have left the second one unused.
  EXPECT_TRUE(random.exhausted());
  // B from the second draw: −k·v + g^(e+1) = g^e·(g − 1).
  EXPECT_EQ(server.publicKey(), std::vector<std::uint8_t>{
                                    static_cast<std::uint8_t>(target * (generator - 1) % modulus)});
}

// The product's configuration: 3072-bit group, g = 5, SHA-256.
class SrpExchangeTest : public ::testing::Test {
 protected:
  // With a chance of 1/256 per draw, 8192 misses in a row happen about once in 10^14 searches, so
  // the limit should not make a test fail by chance.
  static constexpr int kSearchLimit = 8192;  // expected 256 draws for a zero top byte

  const SrpParameters parameters_ = SrpParameters::rfc5054Group3072(SrpHash::sha256);
  const std::string identity_ = "Tovrane.code-pairing.v1|request|client|fingerprint";
  const std::string password_ = "042917";
  // Built from the three members above, so it must stay declared after them. 32 is the salt's
  // length in bytes.
  const SrpVerifier verifier_ =
      SrpVerifier::make(parameters_, identity_, password_, 32, SystemRandom::shared());

  // Runs the whole exchange and checks both proofs and the keys.
  void expectAgreement(const SrpClient& client, const SrpServer& server,
                       const SrpVerifier& verifier) {
    // The client sees only the salt and B; the verifier itself stays with the server.
    const SrpClient::Response response =
        client.respond(identity_, password_, verifier.salt, server.publicKey());
    const SecretBytes secret = server.sharedSecret(client.publicKey());
    EXPECT_TRUE(secret.equals(response.sharedSecret));
    // Throws SrpFailure if the client's proof is wrong; otherwise it returns the server's proof,
    // which must be the one the client worked out in advance.
    EXPECT_EQ(server.verifyClientProof(identity_, verifier.salt, client.publicKey(), secret,
                                       response.proof),
              response.expectedServerProof);
  }

  // Draws objects until one has the wanted property. Callers name the type explicitly, since it
  // cannot be deduced from a lambda passed as std::function.
  template <typename Made>
  static Made searchFor(const std::function<Made()>& make,
                        const std::function<bool(const Made&)>& wanted) {
    for (int attempt = 0; attempt < kSearchLimit; ++attempt) {
      Made made = make();
      if (wanted(made)) return made;
    }
    // Ends the test with an error instead of looping forever when the property never turns up.
    throw std::runtime_error("no draw with the wanted property");
  }
};

TEST_F(SrpExchangeTest, ClientAndServerAgree) {
  // Each round draws new private values on both sides against the same verifier.
  for (int round = 0; round < 3; ++round) {
    const SrpClient client(parameters_, SystemRandom::shared());
    const SrpServer server(parameters_, verifier_.verifier, SystemRandom::shared());
    ASSERT_EQ(client.publicKey().size(), 384u);
    ASSERT_EQ(server.publicKey().size(), 384u);
    expectAgreement(client, server, verifier_);
  }
}

// Each leading zero byte must survive as a byte: salt, A and B enter hashes as their full
// length, S enters K as PAD(S).
TEST_F(SrpExchangeTest, SaltWithLeadingZeroKeepsItsLength) {
  std::vector<std::uint8_t> salt(32, 0x5A);
  salt[0] = 0;
  salt[1] = 0;
  ScriptedRandom random;
  // The salt is drawn from the random source too, so the script decides it. The chunk must be the
  // 32 bytes requested below.
  random.push(salt);
  const SrpVerifier verifier = SrpVerifier::make(parameters_, identity_, password_, 32, random);
  EXPECT_EQ(verifier.salt, salt);
  // Recomputing from the full 32-byte salt must give the same verifier; had make() hashed the salt
  // without its two zero bytes, the values would differ.
  EXPECT_EQ(toVector(verifier.verifier),
            toVector(SrpVerifier::withSalt(parameters_, identity_, password_, salt).verifier));
  const SrpClient client(parameters_, SystemRandom::shared());
  const SrpServer server(parameters_, verifier.verifier, SystemRandom::shared());
  expectAgreement(client, server, verifier);
}

TEST_F(SrpExchangeTest, ServerKeyBelow2To3064IsPadded) {
  // A zero first byte means B is below 2^3064, as 3072 − 8 = 3064. Such a key must still be 384
  // bytes long.
  const SrpServer server = searchFor<SrpServer>(
      [&] { return SrpServer(parameters_, verifier_.verifier, SystemRandom::shared()); },
      [](const SrpServer& made) { return made.publicKey()[0] == 0; });
  ASSERT_EQ(server.publicKey().size(), 384u);
  expectAgreement(SrpClient(parameters_, SystemRandom::shared()), server, verifier_);
}

TEST_F(SrpExchangeTest, ClientKeyBelow2To3064IsPadded) {
  // The same for A, which the server receives from outside and hashes at full length.
  const SrpClient client =
      searchFor<SrpClient>([&] { return SrpClient(parameters_, SystemRandom::shared()); },
                           [](const SrpClient& made) { return made.publicKey()[0] == 0; });
  ASSERT_EQ(client.publicKey().size(), 384u);
  expectAgreement(client, SrpServer(parameters_, verifier_.verifier, SystemRandom::shared()),
                  verifier_);
}

TEST_F(SrpExchangeTest, SessionKeyHashesTheWholePaddedSecret) {
  const SrpClient client(parameters_, SystemRandom::shared());
  // The client stays fixed while servers are redrawn, because the secret depends on the private
  // values of both sides.
  const SrpServer server = searchFor<SrpServer>(
      [&] { return SrpServer(parameters_, verifier_.verifier, SystemRandom::shared()); },
      [&](const SrpServer& made) { return made.sharedSecret(client.publicKey())[0] == 0; });
  const SrpClient::Response response =
      client.respond(identity_, password_, verifier_.salt, server.publicKey());
  ASSERT_EQ(response.sharedSecret.size(), 384u);
  EXPECT_EQ(response.sharedSecret[0], 0);
  std::vector<std::uint8_t> expectedKey(SHA256_DIGEST_LENGTH);
  // Computed directly with OpenSSL over all 384 bytes, independently of the client's code. Hashing
  // the 383 bytes after the leading zero would give another key.
  SHA256(response.sharedSecret.data(), response.sharedSecret.size(), expectedKey.data());
  EXPECT_EQ(toVector(response.sessionKey), expectedKey);
  expectAgreement(client, server, verifier_);
}

// The server raises A·v^u to its private b, so an A that is 0 modulo N makes the secret 0 whatever
// the password. N itself is such a value, so comparing with zero alone would not be enough.
TEST_F(SrpExchangeTest, RefusesClientKeysThatForceTheSecret) {
  const SrpServer server(parameters_, verifier_.verifier, SystemRandom::shared());
  const struct {
    const char* name;
    std::vector<std::uint8_t> key;
  } cases[] = {
      {"zero", std::vector<std::uint8_t>(384, 0)},
      {"N", modulus3072()},
      {"383 bytes", std::vector<std::uint8_t>(383, 1)},
      {"385 bytes", std::vector<std::uint8_t>(385, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      (void)server.sharedSecret(c.key);
      ADD_FAILURE() << "accepted";
    } catch (const SrpFailure& failure) {
      EXPECT_EQ(failure.kind(), SrpFailure::Kind::badClientKey);
    }
  }
}

TEST_F(SrpExchangeTest, WrongPasswordGivesProofMismatch) {
  const SrpClient client(parameters_, SystemRandom::shared());
  const SrpServer server(parameters_, verifier_.verifier, SystemRandom::shared());
  // Differs from the real password in its last digit. The client notices nothing and still
  // produces a secret and a proof; the mismatch shows when the server checks that proof.
  const SrpClient::Response response =
      client.respond(identity_, "042918", verifier_.salt, server.publicKey());
  const SecretBytes secret = server.sharedSecret(client.publicKey());
  EXPECT_FALSE(secret.equals(response.sharedSecret));
  try {
    (void)server.verifyClientProof(identity_, verifier_.salt, client.publicKey(), secret,
                                   response.proof);
    ADD_FAILURE() << "accepted";
  } catch (const SrpFailure& failure) {
    EXPECT_EQ(failure.kind(), SrpFailure::Kind::proofMismatch);
  }
}

}  // namespace
}  // namespace tovrane
