#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovrane {

// Whether a line edit of a TOML file did what was meant: when the original was valid TOML, the
// result must be too, with a top-level "notify" equal to the intended list of strings. (A line
// that looks top-level may lie inside a multi-line array or string, and a byte-order mark hides
// a first-line notify; both would otherwise give the file a second notify.)
bool editKeepsTomlValid(std::string_view original, std::string_view result,
                        const std::vector<std::string>& intendedNotify);

}  // namespace tovrane
