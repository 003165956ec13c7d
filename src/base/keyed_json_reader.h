#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/decoding_error.h"

namespace tovrane {

// Reads the members of one JSON object the way a keyed decoder does: required keys must be
// present and non-null, optional ones may be missing or null, other keys are ignored. The first
// failure is kept and later reads return empty values, so a decoder reads every field and then
// checks error() once.
class KeyedJsonReader {
 public:
  explicit KeyedJsonReader(const nlohmann::json& container);

  std::string requiredString(std::string_view key);
  std::optional<std::string> optionalString(std::string_view key);
  std::vector<std::string> requiredStringArray(std::string_view key);

  const std::optional<DecodingError>& error() const { return error_; }

 private:
  const nlohmann::json* required(std::string_view key);
  void fail(DecodingError::Kind kind, std::string_view key, std::string description);

  const nlohmann::json& container_;
  std::optional<DecodingError> error_;
};

}  // namespace tovrane
