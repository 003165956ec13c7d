#include "control/key_combination.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "control/linux_key_codes.h"

namespace tovrane {
namespace {

constexpr std::size_t kMaximumModifiers = 4;

}  // namespace

bool isValidKeyCombination(const nlohmann::json* key, const nlohmann::json* mods) {
  if (key == nullptr || !key->is_string() ||
      !LinuxKeyCodes::key(key->get_ref<const std::string&>())) {
    return false;
  }
  if (mods == nullptr) return true;
  if (!mods->is_array() || mods->size() > kMaximumModifiers) return false;
  std::vector<std::string_view> seen;
  for (const nlohmann::json& mod : *mods) {
    if (!mod.is_string()) return false;
    const std::string_view name = mod.get_ref<const std::string&>();
    if (!LinuxKeyCodes::isModifier(name) || std::find(seen.begin(), seen.end(), name) != seen.end())
      return false;
    seen.push_back(name);
  }
  return true;
}

}  // namespace tovrane
