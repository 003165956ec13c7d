#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tovrane {

// The user's stored preferences (the user-defaults store). Safe to use from any thread.
// A value keeps its JSON kind, so a Boolean stays distinguishable from 0, 1 or "true".
class Settings {
 public:
  virtual ~Settings() = default;

  virtual std::optional<nlohmann::json> value(std::string_view key) const = 0;
  virtual void setValue(std::string_view key, nlohmann::json value) = 0;
  virtual void remove(std::string_view key) = 0;

  // A stored value that is not a Boolean counts as absent.
  std::optional<bool> boolValue(std::string_view key) const;
  bool boolValue(std::string_view key, bool fallback) const;
  // A stored value that is not a string counts as absent.
  std::optional<std::string> stringValue(std::string_view key) const;
};

}  // namespace tovrane
