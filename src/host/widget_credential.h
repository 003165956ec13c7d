#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "base/decoding_error.h"

namespace tovrane {

// How a phone widget authenticates to one paired computer.
struct WidgetCredential {
  std::string token;        // the bearer token of the pairing
  std::string fingerprint;  // the computer's certificate fingerprint (64 lower-case hex digits)
  std::string clientID;     // the phone's client identifier

  bool operator==(const WidgetCredential&) const = default;

  // {"token", "fingerprint", "clientID"}, all always written.
  nlohmann::ordered_json encoded() const;
  // Requires all three keys as texts; other keys are ignored.
  static Decoded<WidgetCredential> decode(const nlohmann::json& encoded);
};

}  // namespace tovrane
