#pragma once

#include <nlohmann/json.hpp>

namespace tovrane {

// A "combo" command's "key" and "mods" values (nullptr when absent): the key is a string naming
// a combination key of LinuxKeyCodes; "mods", when present, is an array of at most 4 distinct
// modifier names. Names match exactly.
bool isValidKeyCombination(const nlohmann::json* key, const nlohmann::json* mods);

}  // namespace tovrane
