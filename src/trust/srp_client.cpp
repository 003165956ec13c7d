/*
 * Computes one key exchange from the side that knows the password. The constructor draws the
 * private exponent and fixes the public key; respond then takes the peer's salt and public value
 * and derives the secret, the session key and both proofs in one pass. It changes no state and
 * does not check the server's answer: the caller compares that with expectedServerProof. The group
 * arithmetic and hash layouts come from SrpParameters, which the server uses too, so both sides
 * hash the same bytes.
 */
#include "trust/srp_client.h"

#include <openssl/bn.h>

#include <algorithm>

#include "base/random.h"
#include "platform/secret_store.h"
#include "trust/secure_store.h"
#include "trust/srp_failure.h"
#include "trust/srp_number.h"
#include "trust/srp_parameters.h"
#include "trust/srp_verifier.h"

namespace tovrane {

struct SrpClient::State {
  SrpParameters parameters;
  SrpNumber privateKey;
  std::vector<std::uint8_t> publicKey;
};

SrpClient::SrpClient(const SrpParameters& parameters, RandomSource& random) {
  SecretBytes drawn(kPrivateKeyLength);
  if (!random.fill(drawn.span())) throw SecureStore::Failure(secret_status::kIo);
  // The state must exist before the exponentiation, which reads the private key from it; the
  // public key is filled in last.
  state_ = std::make_unique<State>(State{parameters, SrpNumber(drawn), {}});
  SrpNumberContext context;
  SrpNumber publicKey;
  requireSrpArithmetic(BN_mod_exp_mont_consttime(
      publicKey.get(), parameters.generator().get(), state_->privateKey.get(),
      parameters.modulus().get(), context.get(), parameters.montgomery()));
  // Keeps leading zero bytes, because the server refuses a key whose size is not exactly length()
  // and both sides hash these bytes.
  state_->publicKey = publicKey.padded(parameters.length());
}

// Defaulted here because deleting through the unique_ptr needs the complete State. A moved-from
// client holds no state, so publicKey and respond must not be called on it.
SrpClient::~SrpClient() = default;
SrpClient::SrpClient(SrpClient&&) noexcept = default;
SrpClient& SrpClient::operator=(SrpClient&&) noexcept = default;

const std::vector<std::uint8_t>& SrpClient::publicKey() const { return state_->publicKey; }

SrpClient::Response SrpClient::respond(std::string_view identity, std::string_view password,
                                       std::span<const std::uint8_t> salt,
                                       std::span<const std::uint8_t> serverKey) const {
  const SrpParameters& parameters = state_->parameters;
  // This reduced value serves the arithmetic only; the hashes below take serverKey as received, so
  // that they match the bytes the server hashed.
  const SrpNumber server =
      parameters.receivedPublicValue(serverKey, SrpFailure::Kind::badServerKey);
  const bignum_st* modulus = parameters.modulus().get();
  SrpNumberContext context;
  const std::vector<std::uint8_t> scrambleBytes = parameters.scramble(state_->publicKey, serverKey);
  // With u = 0 the exponent a + u·x would shrink to a, and x would drop out of it.
  if (std::all_of(scrambleBytes.begin(), scrambleBytes.end(), [](auto byte) { return byte == 0; }))
    throw SrpFailure(SrpFailure::Kind::badServerKey);
  const SrpNumber scramble(scrambleBytes);
  const SrpNumber x(SrpVerifier::privateKey(parameters, salt, identity, password));

  // The server sent k·v + g^b with v = g^x, so the right password leaves g^b here. With N = 23, g
  // = 5, k = 3, x = 6 and B = 11, k·g^x is 3·8 mod 23 = 1 and the base is 10, which is 5^3 for b =
  // 3.
  SrpNumber base;  // B − k·g^x
  requireSrpArithmetic(BN_mod_exp_mont_consttime(base.get(), parameters.generator().get(), x.get(),
                                                 modulus, context.get(), parameters.montgomery()));
  requireSrpArithmetic(BN_mod_mul(base.get(), parameters.multiplierNumber().get(), base.get(),
                                  modulus, context.get()));
  requireSrpArithmetic(BN_mod_sub(base.get(), server.get(), base.get(), modulus, context.get()));
  SrpNumber exponent;  // a + u·x
  // The exponent stays a full integer. Reducing it mod N would change the result, since exponents
  // repeat with the order of g and not with N. Continuing the example, a = 4 and u = 2 give 4 +
  // 2·6 = 16, and 10^16 mod 23 = 4.
  requireSrpArithmetic(BN_mul(exponent.get(), scramble.get(), x.get(), context.get()));
  requireSrpArithmetic(BN_add(exponent.get(), exponent.get(), state_->privateKey.get()));
  SrpNumber secret;
  requireSrpArithmetic(BN_mod_exp_mont_consttime(secret.get(), base.get(), exponent.get(), modulus,
                                                 context.get(), parameters.montgomery()));

  Response response;
  response.sharedSecret = SecretBytes(parameters.length());
  secret.writePadded(response.sharedSecret.span());
  response.sessionKey = parameters.sessionKey(response.sharedSecret);
  response.proof =
      parameters.clientProof(identity, salt, state_->publicKey, serverKey, response.sessionKey);
  // Hashes the client proof, so response.proof has to be set first.
  response.expectedServerProof =
      parameters.serverProof(state_->publicKey, response.proof, response.sessionKey);
  return response;
}

}  // namespace tovrane
