#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "trust/secret_bytes.h"

namespace tovrane {

class RandomSource;
class SrpParameters;

// What the server keeps of a password: the salt s and the verifier v = g^x mod N, with
// x = H(s | H(I | ":" | P)). The verifier is secret too: with it, a short password such as a
// six-digit code falls to an exhaustive search.
struct SrpVerifier {
  std::vector<std::uint8_t> salt;
  SecretBytes verifier;  // PAD(v)

  // A fresh salt of saltLength random bytes. Throws SecureStore::Failure when the random source
  // fails, SrpFailure arithmetic.
  static SrpVerifier make(const SrpParameters& parameters, std::string_view identity,
                          std::string_view password, std::size_t saltLength, RandomSource& random);
  static SrpVerifier withSalt(const SrpParameters& parameters, std::string_view identity,
                              std::string_view password, std::span<const std::uint8_t> salt);
  // x, as the hash's bytes.
  static SecretBytes privateKey(const SrpParameters& parameters, std::span<const std::uint8_t> salt,
                                std::string_view identity, std::string_view password);
};

}  // namespace tovrane
