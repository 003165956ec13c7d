// The desktop's locale variables, through the picker's "System" choice, to the shipped tables.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "l10n/locale_environment.h"
#include "shipped_texts.h"

namespace tovrane::test {
namespace {

// Keeps an unset variable apart from one set to an empty string.
std::optional<std::string> variable(const char* value) {
  return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

// LANGUAGE, LC_ALL, LC_MESSAGES and LANG; null for an unset variable.
LocaleEnvironment environment(const char* language, const char* lcAll, const char* lcMessages,
                              const char* lang) {
  return {.language = variable(language),
          .lcAll = variable(lcAll),
          .lcMessages = variable(lcMessages),
          .lang = variable(lang)};
}

// One set of variables with the language it must lead to. The expected title also proves that the
// language reaches a real table and not just a code.
struct ResolutionCase {
  const char* name;
  LocaleEnvironment environment;
  AppLanguage language;
  const char* settingsTitle;  // the entry of "Beállítások" the panel then shows
};

// The cases cover the order of the variables and the fallback. With LANGUAGE "gsw:en" the first
// tag is not offered, so "en" is taken before LANG's German is considered. "C" and "POSIX" name no
// language, which leaves English.
TEST(LanguageResolutionTest, LocaleVariablesPickTheShippedTable) {
  const ResolutionCase cases[] = {
      {"LANG", environment(nullptr, nullptr, nullptr, "de_DE.UTF-8"), AppLanguage::de,
       "Einstellungen"},
      {"LANGUAGE Taiwan", environment("zh_TW", nullptr, nullptr, "C.UTF-8"), AppLanguage::zhHant,
       "設定"},
      {"LANGUAGE skips a language not offered",
       environment("gsw:en", nullptr, nullptr, "de_CH.UTF-8"), AppLanguage::en, "Settings"},
      {"LC_MESSAGES before LANG", environment(nullptr, nullptr, "ar_EG.UTF-8", "fr_FR.UTF-8"),
       AppLanguage::ar, "الإعدادات"},
      {"nothing usable", environment(nullptr, "C", nullptr, "POSIX"), AppLanguage::en, "Settings"},
  };
  for (const ResolutionCase& c : cases) {
    // Passing the system choice makes the result depend on the tags taken from the variables.
    const AppLanguage language =
        resolveAppLanguage(AppLanguage::system, c.environment.preferredLanguageTags());
    EXPECT_EQ(code(language), code(c.language)) << c.name;
    // The key is itself the Hungarian text. The lookup reads the shipped files, so rewording one
    // of these titles there means changing the case too.
    EXPECT_EQ(shippedTranslations().lookup(l10n::StringsTable::host, "Beállítások", language),
              c.settingsTitle)
        << c.name;
  }
}

}  // namespace
}  // namespace tovrane::test
