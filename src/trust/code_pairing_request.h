#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tovrane {

// The fields of an admissible "pairingRequest". Only the field checks are here; whether the
// host takes a request at all (pending requests, spacing, failures) is the host's decision.
struct CodePairingRequest {
  static constexpr std::size_t kMaximumNameBytes = 240;

  std::string requestID;   // as sent
  std::string clientID;    // as sent
  std::string clientName;  // shown to the user and stored as the device name
  bool codeOnPhone = false;
  std::string deviceKind;  // "iphone", "ipad" or "device"

  // Checks "requestID" and "clientID" (UUID texts), "clientName" (1 to 240 UTF-8 bytes, no
  // control or format characters), "codeOnPhone" (a Boolean) and "publicKey" (strict base64 of
  // exactly 384 bytes, checked and not kept). Nothing when any check fails.
  static std::optional<CodePairingRequest> parse(const nlohmann::json& message);

  // A name the user may be shown: well-formed UTF-8 of 1 to 240 bytes without characters of
  // the Unicode categories Cc and Cf, which could hide or reorder what the prompt says.
  static bool isAcceptableName(std::string_view name);
  // "deviceKind" when it is exactly "iphone" or "ipad", else "device".
  static std::string deviceKindOf(const nlohmann::json& message);
};

}  // namespace tovrane
