#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace tovrane {

class SrpParameters;

// What every code-pairing exchange shares: the SRP-6a configuration, the SRP identity, the
// wire names and the strict decoding of base64 fields.
namespace CodePairing {

// Message types and keys of the exchange.
inline constexpr std::string_view kTypeKey = "type";
inline constexpr std::string_view kRequestType = "pairingRequest";
inline constexpr std::string_view kProofType = "pairingProof";
inline constexpr std::string_view kChallengeType = "pairingChallenge";
inline constexpr std::string_view kDeclinedType = "pairingDeclined";
inline constexpr std::string_view kFailedType = "pairingFailed";
inline constexpr std::string_view kPairedType = "paired";
inline constexpr std::string_view kRequestIDKey = "requestID";
inline constexpr std::string_view kClientIDKey = "clientID";
inline constexpr std::string_view kClientNameKey = "clientName";
inline constexpr std::string_view kCodeOnPhoneKey = "codeOnPhone";
inline constexpr std::string_view kPublicKeyKey = "publicKey";
inline constexpr std::string_view kDeviceKindKey = "deviceKind";
inline constexpr std::string_view kSaltKey = "salt";
inline constexpr std::string_view kProofKey = "proof";
inline constexpr std::string_view kServerProofKey = "serverProof";

inline constexpr std::size_t kSaltLength = 32;
inline constexpr std::size_t kPublicKeyLength = 384;  // A and B, PAD-ded to the length of N
inline constexpr std::size_t kProofLength = 32;       // M1 and M2

// A message or field that the exchange cannot use: bad or reused request, bad field.
class Failure : public std::exception {
 public:
  enum class Kind { invalidMessage };
  explicit Failure(Kind kind = Kind::invalidMessage) : kind_(kind) {}
  Kind kind() const { return kind_; }
  const char* what() const noexcept override { return "Invalid code-pairing message"; }

 private:
  Kind kind_;
};

// The 3072-bit group of RFC 5054 with g = 5 and SHA-256; made once, safe from any thread.
const SrpParameters& configuration();

// The SRP identity I: "Tovrane.code-pairing.v1|" requestID "|" clientID "|" fingerprint. The
// phone forms the same text, so its proof fails when it saw another host certificate.
std::string username(std::string_view requestID, std::string_view clientID,
                     std::string_view fingerprint);

// Exactly `count` bytes from a JSON text of standard base64 no longer than 2 × count bytes.
// Throws Failure otherwise (not text, too long, not strict base64, another decoded length).
std::vector<std::uint8_t> bytesFromBase64Field(const nlohmann::json& value, std::size_t count);

}  // namespace CodePairing
}  // namespace tovrane
