#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "trust/srp_server.h"
#include "trust/srp_verifier.h"

namespace tovrane {

class RandomSource;

// The host's side of one approved code-pairing request: salt, verifier and key pair made from
// the six-digit code, the phone's public value A, and the single check of the phone's proof.
class CodePairingServer {
 public:
  // publicKey is the request's "publicKey" field. Throws CodePairing::Failure for a code that is
  // not six ASCII digits or a public key that is not strict base64 of 384 bytes, SrpFailure
  // badClientKey when A mod N is 0, SecureStore::Failure when no random bytes can be had.
  CodePairingServer(std::string requestID, std::string_view clientID, std::string_view fingerprint,
                    std::string_view code, const nlohmann::json& publicKey, RandomSource& random);

  const std::string& requestID() const { return requestID_; }
  const std::string& username() const { return username_; }
  std::span<const std::uint8_t> salt() const { return verifier_.salt; }
  // PAD(B).
  std::span<const std::uint8_t> publicKey() const { return server_.publicKey(); }
  bool consumed() const { return consumed_; }

  // {"type":"pairingChallenge","requestID","salt","publicKey"}.
  nlohmann::json challenge() const;

  // Checks a "pairingProof" and returns the server proof M2 as base64. Only the first call can
  // succeed. Throws CodePairing::Failure (used before, another "requestID", a bad "proof" field)
  // or SrpFailure proofMismatch.
  std::string verify(const nlohmann::json& proofMessage);

 private:
  std::string requestID_;
  std::string username_;
  std::vector<std::uint8_t> clientKey_;  // PAD(A) as received
  SrpVerifier verifier_;
  SrpServer server_;
  bool consumed_ = false;
};

}  // namespace tovrane
