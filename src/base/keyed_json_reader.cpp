/*
 * Looks up keys in a JSON object and records the first problem instead of throwing. The required
 * reads go through one lookup that rejects missing and null values, then check the type
 * themselves. Once an error is set, further lookups stop early, so the reported key is the one
 * that failed first.
 */
#include "base/keyed_json_reader.h"

#include <algorithm>

namespace tovrane {

// Only a reference to the container is kept, so the JSON must outlive the reader. For a non-object
// the error is set here, and every later read returns empty.
KeyedJsonReader::KeyedJsonReader(const nlohmann::json& container) : container_(container) {
  if (!container_.is_object()) {
    fail(DecodingError::Kind::typeMismatch, "", "Expected a keyed container (a JSON object)");
  }
}

void KeyedJsonReader::fail(DecodingError::Kind kind, std::string_view key,
                           std::string description) {
  if (!error_) error_ = DecodingError{kind, std::string(key), std::move(description)};
}

const nlohmann::json* KeyedJsonReader::required(std::string_view key) {
  if (error_) return nullptr;
  const auto found = container_.find(key);
  if (found == container_.end()) {
    fail(DecodingError::Kind::keyNotFound, key,
         "No value associated with key \"" + std::string(key) + "\"");
    return nullptr;
  }
  // For {"name": null}, a required read of "name" reports valueNotFound, while an absent "name"
  // reports keyNotFound.
  if (found->is_null()) {
    fail(DecodingError::Kind::valueNotFound, key,
         "Expected a value for key \"" + std::string(key) + "\" but found null");
    return nullptr;
  }
  return &*found;
}

std::string KeyedJsonReader::requiredString(std::string_view key) {
  const nlohmann::json* value = required(key);
  if (value == nullptr) return {};
  if (!value->is_string()) {
    fail(DecodingError::Kind::typeMismatch, key,
         "Expected a string for key \"" + std::string(key) + "\"");
    return {};
  }
  return value->get<std::string>();
}

std::optional<std::string> KeyedJsonReader::optionalString(std::string_view key) {
  if (error_) return std::nullopt;
  const auto found = container_.find(key);
  // Does not use required(), because here a missing or null value is a normal result and must not
  // set an error.
  if (found == container_.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) {
    fail(DecodingError::Kind::typeMismatch, key,
         "Expected a string for key \"" + std::string(key) + "\"");
    return std::nullopt;
  }
  return found->get<std::string>();
}

std::vector<std::string> KeyedJsonReader::requiredStringArray(std::string_view key) {
  const nlohmann::json* value = required(key);
  if (value == nullptr) return {};
  // An empty array passes and gives an empty vector. One wrong element, as in ["a", 1], refuses
  // the whole array, so the conversion below meets only strings.
  const bool allStrings =
      value->is_array() &&
      std::all_of(value->begin(), value->end(), [](const auto& v) { return v.is_string(); });
  if (!allStrings) {
    fail(DecodingError::Kind::typeMismatch, key,
         "Expected an array of strings for key \"" + std::string(key) + "\"");
    return {};
  }
  return value->get<std::vector<std::string>>();
}

}  // namespace tovrane
