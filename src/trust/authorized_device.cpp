/*
 * Converts a paired device to and from its stored JSON object, and wall-clock times to the
 * reference-date seconds used there.
 */
#include "trust/authorized_device.h"

#include <cmath>

namespace tovrane {

double AuthorizedDevice::secondsSinceReferenceDate(WallTime time) {
  // 978,307,260 s after the 1970 epoch gives 60.0; fractions are kept, and times before 2001 come
  // out negative.
  return std::chrono::duration<double>(time.time_since_epoch()).count() - kReferenceDateSince1970;
}

nlohmann::ordered_json AuthorizedDevice::toJson() const {
  // The ordered variant keeps insertion order, so the keys are written in the sequence below.
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  value["id"] = id;
  value["name"] = name;
  value["tokenHash"] = tokenHash;
  value["pairedAt"] = pairedAt;
  return value;
}

std::optional<AuthorizedDevice> AuthorizedDevice::fromJson(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  // Points into `value` instead of copying; null stands for both a missing key and a value that is
  // not a string.
  const auto text = [&value](const char* key) -> const std::string* {
    const auto found = value.find(key);
    return found != value.end() && found->is_string() ? found->get_ptr<const std::string*>()
                                                      : nullptr;
  };
  const std::string* id = text("id");
  const std::string* name = text("name");
  const std::string* tokenHash = text("tokenHash");
  const auto pairedAt = value.find("pairedAt");
  // A Boolean is not a number here; an out-of-range number (1e400) could not be written back.
  if (id == nullptr || name == nullptr || tokenHash == nullptr || pairedAt == value.end() ||
      !pairedAt->is_number() || !std::isfinite(pairedAt->get<double>())) {
    return std::nullopt;
  }
  return AuthorizedDevice{*id, *name, *tokenHash, pairedAt->get<double>()};
}

}  // namespace tovrane
