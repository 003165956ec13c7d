/*
 * Merges two JSON objects one level deep: an entry of additions replaces the base's value whole,
 * even when both are objects.
 */
#include "reach/merge_dictionary.h"

namespace tovrane {

nlohmann::json mergeDictionaryKeepingNew(const nlohmann::json& additions,
                                         const nlohmann::json& base) {
  nlohmann::json merged = base.is_object() ? base : nlohmann::json::object();
  if (!additions.is_object()) return merged;
  for (const auto& [key, value] : additions.items()) merged[key] = value;
  return merged;
}

}  // namespace tovrane
