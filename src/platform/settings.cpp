/*
 * Typed reads on top of value(): they hand out the stored JSON only when its kind matches, and
 * convert nothing.
 */
#include "platform/settings.h"

namespace tovrane {

std::optional<bool> Settings::boolValue(std::string_view key) const {
  const std::optional<nlohmann::json> stored = value(key);
  if (!stored || !stored->is_boolean()) return std::nullopt;
  return stored->get<bool>();
}

bool Settings::boolValue(std::string_view key, bool fallback) const {
  return boolValue(key).value_or(fallback);
}

std::optional<std::string> Settings::stringValue(std::string_view key) const {
  std::optional<nlohmann::json> stored = value(key);
  if (!stored || !stored->is_string()) return std::nullopt;
  // The optional is this call's own, so its string can be moved out.
  return std::move(stored->get_ref<std::string&>());
}

}  // namespace tovrane
