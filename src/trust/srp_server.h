#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "trust/secret_bytes.h"

namespace tovrane {

class RandomSource;
class SrpParameters;

// The server role of SRP-6a for one exchange: the private value b and the public value
// B = (k·v + g^b) mod N, the shared secret S = (A · v^u)^b mod N and the check of the client's
// proof. A and B are handled as their PAD-ded bytes throughout.
class SrpServer {
 public:
  static constexpr std::size_t kPrivateKeyLength = 32;  // b: 256 bits

  // verifier is PAD(v). Draws b until B mod N is not 0. Throws SecureStore::Failure when the
  // random source fails, SrpFailure arithmetic.
  SrpServer(const SrpParameters& parameters, std::span<const std::uint8_t> verifier,
            RandomSource& random);
  ~SrpServer();
  SrpServer(SrpServer&&) noexcept;
  SrpServer& operator=(SrpServer&&) noexcept;

  // PAD(B).
  const std::vector<std::uint8_t>& publicKey() const;

  // PAD(S) for the client's public value, given as exactly length() bytes. Throws SrpFailure
  // badClientKey when A has another length or A mod N is 0.
  SecretBytes sharedSecret(std::span<const std::uint8_t> clientKey) const;

  // Compares the client's proof M1 with the expected one in constant time and returns the
  // server proof M2. Throws SrpFailure proofMismatch.
  std::vector<std::uint8_t> verifyClientProof(std::string_view identity,
                                              std::span<const std::uint8_t> salt,
                                              std::span<const std::uint8_t> clientKey,
                                              const SecretBytes& sharedSecret,
                                              std::span<const std::uint8_t> clientProof) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tovrane
