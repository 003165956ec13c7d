#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/clock.h"

namespace tovrane {

// One paired phone. Its stored form is part of what phones and the remote route rely on:
// {"id", "name", "tokenHash", "pairedAt"} with "pairedAt" in seconds since 2001-01-01 UTC.
struct AuthorizedDevice {
  std::string id;         // the phone's client identifier from the pairing request
  std::string name;       // the phone's name, at most 80 user-perceived characters
  std::string tokenHash;  // SHA-256 of the bearer token's text, lower-case hexadecimal
  double pairedAt = 0;    // seconds since 2001-01-01 00:00:00 UTC

  bool operator==(const AuthorizedDevice&) const = default;

  // Seconds between 1970-01-01 and 2001-01-01, the reference date of "pairedAt".
  static constexpr double kReferenceDateSince1970 = 978'307'200.0;
  static double secondsSinceReferenceDate(WallTime time);

  nlohmann::ordered_json toJson() const;
  // nullopt unless all four keys are there with the right kinds (other keys are ignored).
  static std::optional<AuthorizedDevice> fromJson(const nlohmann::json& value);
};

}  // namespace tovrane
