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

// The client role of SRP-6a: the phone's side of code pairing. The host never runs it; tests and
// the benchmark play the phone with it.
class SrpClient {
 public:
  static constexpr std::size_t kPrivateKeyLength = 32;  // a: 256 bits

  // Draws a; A = g^a mod N. Throws SecureStore::Failure when the random source fails.
  SrpClient(const SrpParameters& parameters, RandomSource& random);
  ~SrpClient();
  SrpClient(SrpClient&&) noexcept;
  SrpClient& operator=(SrpClient&&) noexcept;

  // PAD(A).
  const std::vector<std::uint8_t>& publicKey() const;

  struct Response {
    SecretBytes sharedSecret;                       // PAD(S)
    SecretBytes sessionKey;                         // K
    std::vector<std::uint8_t> proof;                // M1, sent to the server
    std::vector<std::uint8_t> expectedServerProof;  // M2, to compare with the server's
  };
  // S = (B − k·g^x)^(a + u·x) mod N and the proofs. serverKey must be length() bytes. Throws
  // SrpFailure badServerKey when B mod N is 0 or u is 0.
  Response respond(std::string_view identity, std::string_view password,
                   std::span<const std::uint8_t> salt,
                   std::span<const std::uint8_t> serverKey) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tovrane
