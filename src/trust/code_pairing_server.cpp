/*
 * Runs the host's half of an SRP exchange bound to the pairing code. Construction derives the
 * verifier and the host's key pair and rejects bad input; challenge() hands out the salt and
 * public value, and verify() checks the phone's proof against those same stored values.
 * challenge() changes no state, while verify() works once.
 */
#include "trust/code_pairing_server.h"

#include "base/base64.h"
#include "trust/code_pairing.h"
#include "trust/pair_code.h"
#include "trust/secret_bytes.h"
#include "trust/srp_number.h"
#include "trust/srp_parameters.h"

namespace tovrane {

namespace {

// Returns its argument so the check can sit in the initializer list and run before a verifier is
// derived from the code.
std::string_view checkedCode(std::string_view code) {
  if (!PairCode::isWellFormed(code)) throw CodePairing::Failure();
  return code;
}

}  // namespace

// Relies on the header's declaration order: requestID is moved from first, so username_ reads the
// member requestID_, and server_ needs the finished verifier_.
CodePairingServer::CodePairingServer(std::string requestID, std::string_view clientID,
                                     std::string_view fingerprint, std::string_view code,
                                     const nlohmann::json& publicKey, RandomSource& random)
    : requestID_(std::move(requestID)),
      username_(CodePairing::username(requestID_, clientID, fingerprint)),
      clientKey_(CodePairing::bytesFromBase64Field(publicKey, CodePairing::kPublicKeyLength)),
      verifier_(SrpVerifier::make(CodePairing::configuration(), username_, checkedCode(code),
                                  CodePairing::kSaltLength, random)),
      server_(CodePairing::configuration(), verifier_.verifier, random) {
  // Refuses an unusable A now, while the phone still waits for the challenge; the shared secret
  // itself is computed once, by the proof.
  CodePairing::configuration().receivedPublicValue(clientKey_, SrpFailure::Kind::badClientKey);
}

nlohmann::json CodePairingServer::challenge() const {
  return {{CodePairing::kTypeKey, CodePairing::kChallengeType},
          {CodePairing::kRequestIDKey, requestID_},
          {CodePairing::kSaltKey, base64Encode(verifier_.salt)},
          {CodePairing::kPublicKeyKey, base64Encode(server_.publicKey())}};
}

std::string CodePairingServer::verify(const nlohmann::json& proofMessage) {
  if (consumed_) throw CodePairing::Failure();
  // A missing, non-text or different request ID throws before consumed_ is set, so a stray message
  // does not use up the single attempt.
  const auto requestID = proofMessage.find(CodePairing::kRequestIDKey);
  if (requestID == proofMessage.end() || !requestID->is_string() ||
      requestID->get_ref<const std::string&>() != requestID_)
    throw CodePairing::Failure();
  // One proof per approval: a phone that guessed wrong must ask the user again.
  consumed_ = true;
  const SecretBytes secret = server_.sharedSecret(clientKey_);
  const auto proofField = proofMessage.find(CodePairing::kProofKey);
  if (proofField == proofMessage.end()) throw CodePairing::Failure();
  const std::vector<std::uint8_t> proof =
      CodePairing::bytesFromBase64Field(*proofField, CodePairing::kProofLength);
  return base64Encode(
      server_.verifyClientProof(username_, verifier_.salt, clientKey_, secret, proof));
}

}  // namespace tovrane
