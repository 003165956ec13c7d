#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrane {

// The locale variables that say which languages the user reads, as the process received them.
struct LocaleEnvironment {
  std::optional<std::string> language;  // LANGUAGE: a colon-separated priority list
  std::optional<std::string> lcAll;
  std::optional<std::string> lcMessages;
  std::optional<std::string> lang;

  static LocaleEnvironment fromProcess();

  // LANGUAGE's entries in order, then LC_ALL, LC_MESSAGES and LANG, each converted to a BCP 47
  // tag; entries that name no language ("C", "POSIX", empty, malformed) are skipped, and a tag
  // already listed is not repeated.
  std::vector<std::string> preferredLanguageTags() const;
};

// "zh_TW.UTF-8" -> "zh-TW", "sr_RS@latin" -> "sr-Latn-RS", "ca_ES@valencia" -> "ca-ES-valencia",
// "en@quot" -> "en". Nothing for "C", "POSIX" (with any codeset) and names that are no locale.
std::optional<std::string> languageTagFromPosixLocale(std::string_view locale);

}  // namespace tovrane
