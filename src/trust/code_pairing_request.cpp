/*
 * Turns a JSON pairing message into a request whose fields have passed their checks. Parsing stops
 * at the first bad field and returns nothing, so callers get no half-filled request. The device
 * kind is the exception: it falls back to a default instead of failing the message.
 */
#include "trust/code_pairing_request.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/utf8.h"
#include "base/uuid.h"
#include "trust/code_pairing.h"

namespace tovrane {

namespace {

// The text comes back as sent, not in a normalised form, because the SRP identity is built from
// the exact spelling.
std::optional<std::string> uuidText(const nlohmann::json& message, std::string_view key) {
  const auto field = message.find(key);
  if (field == message.end() || !field->is_string()) return std::nullopt;
  const std::string& text = field->get_ref<const std::string&>();
  if (!Uuid::parse(text)) return std::nullopt;
  return text;
}

}  // namespace

bool CodePairingRequest::isAcceptableName(std::string_view name) {
  // The size limit also keeps the narrowing to a 32-bit length below exact.
  if (name.empty() || name.size() > kMaximumNameBytes || !utf8::isValid(name)) return false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
  const auto length = static_cast<std::int32_t>(name.size());
  for (std::int32_t offset = 0; offset < length;) {
    UChar32 character = 0;
    // Decodes one code point and moves `offset` past all its bytes, so the loop needs no
    // increment; ill-formed input gives a negative value.
    U8_NEXT(bytes, offset, length, character);
    const auto category = static_cast<UCharCategory>(u_charType(character));
    if (character < 0 || category == U_CONTROL_CHAR || category == U_FORMAT_CHAR) return false;
  }
  return true;
}

std::string CodePairingRequest::deviceKindOf(const nlohmann::json& message) {
  const auto field = message.find(CodePairing::kDeviceKindKey);
  if (field != message.end() && field->is_string()) {
    const std::string& kind = field->get_ref<const std::string&>();
    if (kind == "iphone" || kind == "ipad") return kind;
  }
  // A missing key, a value that is not text and another spelling such as "iPhone" all end here.
  return "device";
}

std::optional<CodePairingRequest> CodePairingRequest::parse(const nlohmann::json& message) {
  if (!message.is_object()) return std::nullopt;
  CodePairingRequest request;
  std::optional<std::string> requestID = uuidText(message, CodePairing::kRequestIDKey);
  std::optional<std::string> clientID = uuidText(message, CodePairing::kClientIDKey);
  if (!requestID || !clientID) return std::nullopt;
  request.requestID = std::move(*requestID);
  request.clientID = std::move(*clientID);

  const auto name = message.find(CodePairing::kClientNameKey);
  if (name == message.end() || !name->is_string() ||
      !isAcceptableName(name->get_ref<const std::string&>()))
    return std::nullopt;
  request.clientName = name->get<std::string>();

  const auto codeOnPhone = message.find(CodePairing::kCodeOnPhoneKey);
  if (codeOnPhone == message.end() || !codeOnPhone->is_boolean()) return std::nullopt;
  request.codeOnPhone = codeOnPhone->get<bool>();

  const auto publicKey = message.find(CodePairing::kPublicKeyKey);
  if (publicKey == message.end()) return std::nullopt;
  try {
    // Called only for its checks; the decoded key is dropped, and a failure becomes an empty
    // result like that of the other fields.
    CodePairing::bytesFromBase64Field(*publicKey, CodePairing::kPublicKeyLength);
  } catch (const CodePairing::Failure&) {
    return std::nullopt;
  }
  request.deviceKind = deviceKindOf(message);
  return request;
}

}  // namespace tovrane
