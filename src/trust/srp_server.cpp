/*
 * Runs one exchange on the side that holds the verifier instead of the password. The constructor
 * settles the private exponent and public key, sharedSecret turns the client's public value into
 * S, and verifyClientProof takes S back, checks the client and returns the server's proof. The
 * object stores neither the client key nor S, so the caller has to carry both from one call to the
 * next. Both methods leave the state unchanged.
 */
#include "trust/srp_server.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>

#include "base/random.h"
#include "platform/secret_store.h"
#include "trust/secure_store.h"
#include "trust/srp_failure.h"
#include "trust/srp_number.h"
#include "trust/srp_parameters.h"

namespace tovrane {

struct SrpServer::State {
  SrpParameters parameters;
  SrpNumber verifier;
  SrpNumber privateKey;
  std::vector<std::uint8_t> publicKey;
};

// The state keeps its own copy of the parameters, which shares ownership of the group data, so the
// caller's object need not outlive this one. The random source is used only during construction.
SrpServer::SrpServer(const SrpParameters& parameters, std::span<const std::uint8_t> verifier,
                     RandomSource& random)
    : state_(std::make_unique<State>(State{parameters, SrpNumber(verifier), SrpNumber(), {}})) {
  SrpNumberContext context;
  const bignum_st* modulus = parameters.modulus().get();
  SrpNumber scaledVerifier;
  // k·v does not depend on b, so it is computed once, outside the loop.
  requireSrpArithmetic(BN_mod_mul(scaledVerifier.get(), parameters.multiplierNumber().get(),
                                  state_->verifier.get(), modulus, context.get()));
  SecretBytes drawn(kPrivateKeyLength);
  SrpNumber publicKey;
  do {
    if (!random.fill(drawn.span())) throw SecureStore::Failure(secret_status::kIo);
    // Replaced on every pass, so the b that remains is the one behind the accepted B.
    state_->privateKey = SrpNumber(drawn);
    SrpNumber power;
    requireSrpArithmetic(BN_mod_exp_mont_consttime(power.get(), parameters.generator().get(),
                                                   state_->privateKey.get(), modulus, context.get(),
                                                   parameters.montgomery()));
    // With N = 23, k = 3, v = 8 and g^b = 10 this gives 1 + 10 = 11. Had g^b been 22, the sum
    // would be 0 and the loop would draw again.
    requireSrpArithmetic(
        BN_mod_add(publicKey.get(), scaledVerifier.get(), power.get(), modulus, context.get()));
    // B = 0 would make S independent of the password; another b is as good as the first.
  } while (publicKey.isZero());
  state_->publicKey = publicKey.padded(parameters.length());
}

// Defaulted here, where State is complete. A moved-from server has no state left to read.
SrpServer::~SrpServer() = default;
SrpServer::SrpServer(SrpServer&&) noexcept = default;
SrpServer& SrpServer::operator=(SrpServer&&) noexcept = default;

const std::vector<std::uint8_t>& SrpServer::publicKey() const { return state_->publicKey; }

SecretBytes SrpServer::sharedSecret(std::span<const std::uint8_t> clientKey) const {
  const SrpParameters& parameters = state_->parameters;
  const SrpNumber reduced =
      parameters.receivedPublicValue(clientKey, SrpFailure::Kind::badClientKey);
  const bignum_st* modulus = parameters.modulus().get();
  SrpNumberContext context;
  // Hashes the client's bytes as received, not the reduced number, so u equals the one the client
  // computed from its own padded key.
  const SrpNumber scramble(parameters.scramble(clientKey, state_->publicKey));
  SrpNumber base;
  // Forms v^u, then A·v^u, then raises that to b. With N = 23, v = 8, u = 2, A = 4 and b = 3 the
  // steps are 18, then 72 mod 23 = 3, then 27 mod 23 = 4, the value the client reaches from the
  // password.
  requireSrpArithmetic(BN_mod_exp_mont_consttime(base.get(), state_->verifier.get(), scramble.get(),
                                                 modulus, context.get(), parameters.montgomery()));
  requireSrpArithmetic(BN_mod_mul(base.get(), reduced.get(), base.get(), modulus, context.get()));
  SrpNumber secret;
  requireSrpArithmetic(BN_mod_exp_mont_consttime(secret.get(), base.get(), state_->privateKey.get(),
                                                 modulus, context.get(), parameters.montgomery()));
  SecretBytes out(parameters.length());
  secret.writePadded(out.span());
  return out;
}

std::vector<std::uint8_t> SrpServer::verifyClientProof(
    std::string_view identity, std::span<const std::uint8_t> salt,
    std::span<const std::uint8_t> clientKey, const SecretBytes& sharedSecret,
    std::span<const std::uint8_t> clientProof) const {
  const SrpParameters& parameters = state_->parameters;
  const SecretBytes key = parameters.sessionKey(sharedSecret);
  // The expected proof is rebuilt from this side's own public key and the given S, so a different
  // password, salt, identity or key shows up here as the same mismatch.
  const SecretBytes expected(
      parameters.clientProof(identity, salt, clientKey, state_->publicKey, key));
  if (!expected.equals(clientProof)) throw SrpFailure(SrpFailure::Kind::proofMismatch);
  // Reached only after the client's proof matched, so a client that failed the check gets no value
  // derived from the session key.
  return parameters.serverProof(clientKey, clientProof, key);
}

}  // namespace tovrane
