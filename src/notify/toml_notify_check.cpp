/*
 * Checks an edited TOML file by parsing it before and after the edit and comparing its top-level
 * notify array with the intended words.
 */
#include "notify/toml_notify_check.h"

#include <toml++/toml.h>

#include <optional>

namespace tovrane {
namespace {

std::optional<toml::table> parsed(std::string_view text) {
  try {
    // Invalid TOML makes the parser throw, which becomes an empty result here.
    return toml::parse(text);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
}

}  // namespace

bool editKeepsTomlValid(std::string_view original, std::string_view result,
                        const std::vector<std::string>& intendedNotify) {
  if (!parsed(original)) return true;  // an invalid file stays the user's to mend
  const auto edited = parsed(result);
  if (!edited) return false;
  const auto* notify = (*edited)["notify"].as_array();
  // A missing notify, or one that is no array, gives null.
  if (notify == nullptr || notify->size() != intendedNotify.size()) return false;
  for (std::size_t i = 0; i < intendedNotify.size(); ++i) {
    // Null when the element is not a string.
    const auto* word = notify->get_as<std::string>(i);
    if (word == nullptr || word->get() != intendedNotify[i]) return false;
  }
  return true;
}

}  // namespace tovrane
