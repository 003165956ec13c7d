#include "control/key_codes.h"

#include <algorithm>
#include <bitset>

namespace tovrane {
namespace {

template <std::size_t N>
std::optional<std::size_t> indexIn(const std::array<std::string_view, N>& names,
                                   std::string_view name) {
  const auto found = std::find(names.begin(), names.end(), name);
  if (found == names.end()) return std::nullopt;
  return static_cast<std::size_t>(found - names.begin());
}

}  // namespace

std::optional<std::size_t> KeyCodes::keyIndex(std::string_view name) {
  return indexIn(keyNames, name);
}

std::optional<std::size_t> KeyCodes::modifierIndex(std::string_view name) {
  return indexIn(modifierNames, name);
}

bool KeyCodes::isValidCombo(const nlohmann::json* key, const nlohmann::json* mods) {
  if (key == nullptr || !key->is_string() || !keyIndex(key->get_ref<const std::string&>())) {
    return false;
  }
  if (mods == nullptr) return true;
  if (!mods->is_array() || mods->size() > modifierNames.size()) return false;
  std::bitset<modifierNames.size()> seen;
  for (const nlohmann::json& mod : *mods) {
    if (!mod.is_string()) return false;
    const auto index = modifierIndex(mod.get_ref<const std::string&>());
    if (!index || seen.test(*index)) return false;
    seen.set(*index);
  }
  return true;
}

}  // namespace tovrane
