/*
 * Supplies the shared SRP parameters, the identity text that binds a proof to one exchange, and
 * the decoding of fixed-length base64 fields.
 */
#include "trust/code_pairing.h"

#include "base/base64.h"
#include "trust/srp_parameters.h"

namespace tovrane::CodePairing {

namespace {

constexpr std::string_view kIdentityPrefix = "Tovrane.code-pairing.v1|";

}  // namespace

const SrpParameters& configuration() {
  static const SrpParameters parameters = SrpParameters::rfc5054Group3072(SrpHash::sha256);
  return parameters;
}

std::string username(std::string_view requestID, std::string_view clientID,
                     std::string_view fingerprint) {
  std::string identity(kIdentityPrefix);
  // The parts go in exactly as given, so a UUID in another letter case makes a different identity.
  identity.append(requestID).append("|").append(clientID).append("|").append(fingerprint);
  return identity;
}

std::vector<std::uint8_t> bytesFromBase64Field(const nlohmann::json& value, std::size_t count) {
  if (!value.is_string()) throw Failure();
  const std::string& text = value.get_ref<const std::string&>();
  // Bounds the work spent on a hostile field before decoding it.
  if (text.size() > 2 * count) throw Failure();
  std::optional<std::vector<std::uint8_t>> bytes = base64DecodeStrict(text);
  // 384 bytes take 512 base64 characters, well within the 768 allowed above, so only this check
  // settles the exact length.
  if (!bytes || bytes->size() != count) throw Failure();
  return std::move(*bytes);
}

}  // namespace tovrane::CodePairing
