#pragma once

#include <nlohmann/json.hpp>

namespace tovrane {

// The base object with every entry of additions added; on equal keys the addition wins.
// A value that is not a JSON object counts as an empty dictionary.
nlohmann::json mergeDictionaryKeepingNew(const nlohmann::json& additions,
                                         const nlohmann::json& base);

}  // namespace tovrane
