#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "trust/secret_bytes.h"
#include "trust/srp_failure.h"

struct bn_mont_ctx_st;

namespace tovrane {

class SrpNumber;

enum class SrpHash { sha1, sha256 };

// An SRP-6a group (safe prime N, generator g) with its hash H, and the formulas that both roles
// share. Every number that enters a hash is PAD-ded: big-endian, left-padded with zero bytes to
// the byte length of N. Copies share one immutable state, so they are cheap and may be used from
// any thread.
class SrpParameters {
 public:
  // Big-endian N and g. N must be odd and g in [2, N).
  SrpParameters(std::span<const std::uint8_t> modulus, std::span<const std::uint8_t> generator,
                SrpHash hash);

  // The groups of RFC 5054 appendix A: 1024 bits with g = 2, 3072 bits with g = 5.
  static SrpParameters rfc5054Group1024(SrpHash hash);
  static SrpParameters rfc5054Group3072(SrpHash hash);

  // Byte length of N: the length of every PAD-ded value.
  std::size_t length() const;

  // H over the concatenation of the parts.
  std::vector<std::uint8_t> digest(
      std::initializer_list<std::span<const std::uint8_t>> parts) const;
  // k = H(PAD(N) | PAD(g)).
  const std::vector<std::uint8_t>& multiplier() const;

  // The formulas below take A, B and S as their length() PAD-ded bytes.
  // u = H(PAD(A) | PAD(B)).
  std::vector<std::uint8_t> scramble(std::span<const std::uint8_t> clientKey,
                                     std::span<const std::uint8_t> serverKey) const;
  // K = H(PAD(S)).
  SecretBytes sessionKey(const SecretBytes& sharedSecret) const;
  // M1 = H(H(PAD(N)) XOR H(PAD(g)) | H(I) | s | PAD(A) | PAD(B) | K).
  std::vector<std::uint8_t> clientProof(std::string_view identity,
                                        std::span<const std::uint8_t> salt,
                                        std::span<const std::uint8_t> clientKey,
                                        std::span<const std::uint8_t> serverKey,
                                        const SecretBytes& sessionKey) const;
  // M2 = H(PAD(A) | M1 | K).
  std::vector<std::uint8_t> serverProof(std::span<const std::uint8_t> clientKey,
                                        std::span<const std::uint8_t> clientProof,
                                        const SecretBytes& sessionKey) const;

  // The peer's public value (A or B) from its PAD-ded bytes, reduced mod N. Throws SrpFailure
  // `refusal` when it has another length or is 0 mod N, which would make the shared secret
  // independent of the password.
  SrpNumber receivedPublicValue(std::span<const std::uint8_t> bytes,
                                SrpFailure::Kind refusal) const;

  // For the arithmetic of the two roles.
  const SrpNumber& modulus() const;
  const SrpNumber& generator() const;
  const SrpNumber& multiplierNumber() const;
  // Montgomery form of N, set up once; only read by exponentiations.
  bn_mont_ctx_st* montgomery() const;

 private:
  struct State;
  std::shared_ptr<const State> state_;
};

inline std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace tovrane
