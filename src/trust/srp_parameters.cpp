/*
 * Builds a group once and then serves its numbers and hash formulas to the client, server and
 * verifier code. The constructor checks N and g, then derives the multiplier, the head of the
 * client proof and the Montgomery data; afterwards the state is reached only through a pointer to
 * const. Hashes go through digest, which joins its parts without separators or lengths, so both
 * roles must pass the same padded parts in the same order. A failed hash call is reported as
 * SrpFailure arithmetic, like a failed number operation.
 */
#include "trust/srp_parameters.h"

#include <openssl/bn.h>
#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

#include "trust/srp_failure.h"
#include "trust/srp_number.h"

namespace tovrane {

namespace {

// RFC 5054 appendix A, 1024-bit group.
constexpr std::string_view kGroup1024Hex =
    "EEAF0AB9ADB38DD69C33F80AFA8FC5E86072618775FF3C0B9EA2314C9C256576D674DF7496EA81D3383B4813D692C6"
    "E0E0D5D8E250B98BE48E495C1D6089DAD15DC7D7B46154D6B6CE8EF4AD69B15D4982559B297BCF1885C529F566660E"
    "57EC68EDBC3C05726CC02FD4CBF4976EAA9AFD5138FE8376435B9FC61D2FC0EB06E3";

// Takes upper-case digits only, since letters are counted from 'A'. Each pair makes one byte: "2F"
// becomes 2·16 + 15 = 47. An odd last digit is dropped.
std::vector<std::uint8_t> fromHex(std::string_view hex) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(hex.size() / 2);
  auto nibble = [](char digit) {
    return static_cast<std::uint8_t>(digit <= '9' ? digit - '0' : digit - 'A' + 10);
  };
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
  return bytes;
}

const EVP_MD* messageDigest(SrpHash hash) {
  return hash == SrpHash::sha1 ? EVP_sha1() : EVP_sha256();
}

struct DigestContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

struct SrpParameters::State {
  struct MontgomeryDeleter {
    void operator()(BN_MONT_CTX* montgomery) const { BN_MONT_CTX_free(montgomery); }
  };
  SrpHash hash;
  std::size_t length;
  // 20 bytes for SHA-1 and 32 for SHA-256; digest sizes its output by it.
  std::size_t digestLength;
  SrpNumber modulus;
  SrpNumber generator;
  std::vector<std::uint8_t> multiplier;
  // The multiplier's bytes read as a big-endian number. It is not reduced mod N here; the
  // BN_mod_mul calls that use it do that.
  SrpNumber multiplierNumber;
  // H(PAD(N)) XOR H(PAD(g)), the fixed head of every client proof.
  std::vector<std::uint8_t> groupDigest;
  // Saves BN_mod_exp_mont_consttime from setting up the same data for N on each call.
  std::unique_ptr<BN_MONT_CTX, MontgomeryDeleter> montgomery;
};

SrpParameters::SrpParameters(std::span<const std::uint8_t> modulus,
                             std::span<const std::uint8_t> generator, SrpHash hash) {
  auto state = std::make_shared<State>();
  state->hash = hash;
  state->modulus = SrpNumber(modulus);
  state->generator = SrpNumber(generator);
  // Montgomery multiplication works only for an odd modulus. For N = 23, g may be 2 to 22.
  if (!BN_is_odd(state->modulus.get()) || BN_cmp(state->generator.get(), BN_value_one()) <= 0 ||
      BN_cmp(state->generator.get(), state->modulus.get()) >= 0)
    throw std::invalid_argument("SRP group: N must be odd and g in [2, N)");
  // Measured on the number and not on the input span, so leading zero bytes in the input do not
  // widen the padding. A 1024-bit N gives 128 bytes, a 3072-bit one 384.
  state->length = static_cast<std::size_t>(BN_num_bytes(state->modulus.get()));
  state->digestLength = static_cast<std::size_t>(EVP_MD_get_size(messageDigest(hash)));
  // Has to come before the first digest call, which reads the hash and digest length through
  // state_. The local pointer stays non-const so that the remaining fields can still be filled.
  state_ = state;

  const std::vector<std::uint8_t> paddedModulus = state->modulus.padded(state->length);
  const std::vector<std::uint8_t> paddedGenerator = state->generator.padded(state->length);
  state->multiplier = digest({paddedModulus, paddedGenerator});
  state->multiplierNumber = SrpNumber(state->multiplier);
  state->groupDigest = digest({paddedModulus});
  const std::vector<std::uint8_t> generatorDigest = digest({paddedGenerator});
  // Both digests come from the same hash and so have the same size, which keeps the index in range
  // for each.
  for (std::size_t i = 0; i < state->groupDigest.size(); ++i)
    state->groupDigest[i] ^= generatorDigest[i];

  // Owned before BN_MONT_CTX_set runs, so a throw from there on frees it.
  state->montgomery.reset(BN_MONT_CTX_new());
  if (!state->montgomery) throw SrpFailure(SrpFailure::Kind::arithmetic);
  SrpNumberContext context;
  requireSrpArithmetic(
      BN_MONT_CTX_set(state->montgomery.get(), state->modulus.get(), context.get()));
}

SrpParameters SrpParameters::rfc5054Group1024(SrpHash hash) {
  const std::vector<std::uint8_t> modulus = fromHex(kGroup1024Hex);
  // The span points at this local, which is enough because the constructor reads the bytes into
  // its own SrpNumber before returning.
  const std::uint8_t generator = 2;
  return SrpParameters(modulus, std::span(&generator, 1), hash);
}

SrpParameters SrpParameters::rfc5054Group3072(SrpHash hash) {
  // The 3072-bit group of RFC 5054 is the 3072-bit MODP prime of RFC 3526, which OpenSSL carries.
  std::unique_ptr<BIGNUM, decltype(&BN_free)> prime(BN_get_rfc3526_prime_3072(nullptr), BN_free);
  if (!prime) throw SrpFailure(SrpFailure::Kind::arithmetic);
  // BN_bn2bin writes exactly BN_num_bytes bytes and checks no bounds, so the buffer must be sized
  // first.
  std::vector<std::uint8_t> modulus(static_cast<std::size_t>(BN_num_bytes(prime.get())));
  BN_bn2bin(prime.get(), modulus.data());
  const std::uint8_t generator = 5;
  return SrpParameters(modulus, std::span(&generator, 1), hash);
}

std::size_t SrpParameters::length() const { return state_->length; }
const std::vector<std::uint8_t>& SrpParameters::multiplier() const { return state_->multiplier; }
const SrpNumber& SrpParameters::modulus() const { return state_->modulus; }
const SrpNumber& SrpParameters::generator() const { return state_->generator; }
const SrpNumber& SrpParameters::multiplierNumber() const { return state_->multiplierNumber; }
// Non-const although the state is const, because OpenSSL's exponentiation functions take a
// non-const pointer.
bn_mont_ctx_st* SrpParameters::montgomery() const { return state_->montgomery.get(); }

SrpNumber SrpParameters::receivedPublicValue(std::span<const std::uint8_t> bytes,
                                             SrpFailure::Kind refusal) const {
  // The length is compared first, so a shortened or over-padded value is refused before any
  // arithmetic.
  if (bytes.size() != state_->length) throw SrpFailure(refusal);
  const SrpNumber received(bytes);
  SrpNumber reduced;
  SrpNumberContext context;
  // Testing the remainder catches multiples of N as well as plain zero: for N = 23, 46 is refused
  // and 25 comes back as 2.
  requireSrpArithmetic(
      BN_nnmod(reduced.get(), received.get(), state_->modulus.get(), context.get()));
  if (reduced.isZero()) throw SrpFailure(refusal);
  return reduced;
}

std::vector<std::uint8_t> SrpParameters::digest(
    std::initializer_list<std::span<const std::uint8_t>> parts) const {
  std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), messageDigest(state_->hash), nullptr) != 1)
    throw SrpFailure(SrpFailure::Kind::arithmetic);
  // Feeding the parts one after another hashes the same as one joined buffer. The spans only refer
  // to the callers' bytes, which must stay alive during the call.
  for (std::span<const std::uint8_t> part : parts) {
    if (EVP_DigestUpdate(context.get(), part.data(), part.size()) != 1)
      throw SrpFailure(SrpFailure::Kind::arithmetic);
  }
  std::vector<std::uint8_t> out(state_->digestLength);
  unsigned int written = 0;
  if (EVP_DigestFinal_ex(context.get(), out.data(), &written) != 1 || written != out.size())
    throw SrpFailure(SrpFailure::Kind::arithmetic);
  return out;
}

std::vector<std::uint8_t> SrpParameters::scramble(std::span<const std::uint8_t> clientKey,
                                                  std::span<const std::uint8_t> serverKey) const {
  // The client's key comes first on both sides; swapping the two would give another u and so
  // another secret.
  return digest({clientKey, serverKey});
}

SecretBytes SrpParameters::sessionKey(const SecretBytes& sharedSecret) const {
  std::vector<std::uint8_t> key = digest({sharedSecret.span()});
  SecretBytes secret(key);
  // The vector's destructor would free the session key without clearing it. OPENSSL_cleanse is
  // used because a plain fill just before the release could be optimised away.
  OPENSSL_cleanse(key.data(), key.size());
  return secret;
}

std::vector<std::uint8_t> SrpParameters::clientProof(std::string_view identity,
                                                     std::span<const std::uint8_t> salt,
                                                     std::span<const std::uint8_t> clientKey,
                                                     std::span<const std::uint8_t> serverKey,
                                                     const SecretBytes& sessionKey) const {
  // Hashing the identity first gives it a fixed width, so identity "ab" with salt "c" cannot
  // produce the same input as "a" with "bc".
  const std::vector<std::uint8_t> identityDigest = digest({bytesOf(identity)});
  return digest(
      {state_->groupDigest, identityDigest, salt, clientKey, serverKey, sessionKey.span()});
}

std::vector<std::uint8_t> SrpParameters::serverProof(std::span<const std::uint8_t> clientKey,
                                                     std::span<const std::uint8_t> clientProof,
                                                     const SecretBytes& sessionKey) const {
  // Covers the client proof, so it can only be computed once that is known.
  return digest({clientKey, clientProof, sessionKey.span()});
}

}  // namespace tovrane
