/*
 * Converts an invitation to one line of JSON and back. Decoding checks that the keys are present
 * and of the right kind, but not that the type or version is the expected one, so the caller has
 * to compare those.
 */
#include "trust/pairing_invitation.h"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

namespace tovrane {

std::optional<std::string> PairingInvitation::encode() const {
  // Ordered, so the keys go out in the order the record declares them.
  nlohmann::ordered_json json;
  json["type"] = type;
  json["version"] = version;
  json["serviceName"] = serviceName;
  json["name"] = name;
  try {
    // Without an indent, dump() writes a single line and escapes control characters, so a newline
    // inside a name cannot split it.
    return json.dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;  // a text that is not UTF-8
  }
}

namespace {

std::optional<int> intValue(const nlohmann::json& value) {
  // Unsigned values come first because is_number_integer() is true for them too, and a value above
  // the signed 64-bit range would turn negative there. 2147483648 is refused, as is 1.0, which is
  // no integer.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return std::nullopt;
    return static_cast<int>(number);
  }
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) {
      return std::nullopt;
    }
    return static_cast<int>(number);
  }
  return std::nullopt;
}

std::optional<std::string> textValue(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

std::optional<PairingInvitation> PairingInvitation::decode(std::string_view text) {
  // With exceptions off, text that does not parse yields a discarded value, which is not an object
  // and so ends in nothing.
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  auto type = textValue(json, "type");
  auto serviceName = textValue(json, "serviceName");
  auto name = textValue(json, "name");
  const auto version = json.find("version");
  const auto versionNumber = version != json.end() ? intValue(*version) : std::nullopt;
  if (!type || !serviceName || !name || !versionNumber) return std::nullopt;
  return PairingInvitation{std::move(*type), *versionNumber, std::move(*serviceName),
                           std::move(*name)};
}

}  // namespace tovrane
