/*
 * Turns an identity and password into the exponent x and the verifier g^x mod N. make draws a salt
 * and hands over to withSalt, which gets x from privateKey. The client calls privateKey too, with
 * the salt it was given, so any change to the hash layout invalidates stored verifiers and must
 * reach both roles together.
 */
#include "trust/srp_verifier.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>

#include "base/random.h"
#include "platform/secret_store.h"
#include "trust/secure_store.h"
#include "trust/srp_number.h"
#include "trust/srp_parameters.h"

namespace tovrane {

namespace {

// A named constant because digest takes spans, which need an address to point at.
constexpr std::uint8_t kColon = ':';

}  // namespace

SecretBytes SrpVerifier::privateKey(const SrpParameters& parameters,
                                    std::span<const std::uint8_t> salt, std::string_view identity,
                                    std::string_view password) {
  // The colon marks where the identity ends: "ab" with "c" hashes "ab:c", while "a" with "bc"
  // hashes "a:bc".
  std::vector<std::uint8_t> inner =
      parameters.digest({bytesOf(identity), std::span(&kColon, 1), bytesOf(password)});
  std::vector<std::uint8_t> outer = parameters.digest({salt, inner});
  SecretBytes key(outer);
  // Both buffers are plain vectors, which do not clear themselves. The inner hash needs wiping as
  // well, because together with the salt it yields x.
  OPENSSL_cleanse(inner.data(), inner.size());
  OPENSSL_cleanse(outer.data(), outer.size());
  return key;
}

SrpVerifier SrpVerifier::withSalt(const SrpParameters& parameters, std::string_view identity,
                                  std::string_view password, std::span<const std::uint8_t> salt) {
  const SrpNumber exponent(privateKey(parameters, salt, identity, password));
  SrpNumber verifier;
  SrpNumberContext context;
  requireSrpArithmetic(BN_mod_exp_mont_consttime(verifier.get(), parameters.generator().get(),
                                                 exponent.get(), parameters.modulus().get(),
                                                 context.get(), parameters.montgomery()));
  SrpVerifier result;
  result.salt.assign(salt.begin(), salt.end());
  // Sized to the group's length, so a verifier with leading zero bytes keeps its full width.
  result.verifier = SecretBytes(parameters.length());
  verifier.writePadded(result.verifier.span());
  return result;
}

SrpVerifier SrpVerifier::make(const SrpParameters& parameters, std::string_view identity,
                              std::string_view password, std::size_t saltLength,
                              RandomSource& random) {
  std::vector<std::uint8_t> salt(saltLength);
  if (!random.fill(salt)) throw SecureStore::Failure(secret_status::kIo);
  return withSalt(parameters, identity, password, salt);
}

}  // namespace tovrane
