/*
 * Checks the way from POSIX locale settings to language tags: single locale names first, then the
 * four variables in priority order, then the real process environment. A name loses its encoding,
 * its modifier becomes a script or variant where it stands for one, and a name without a language
 * yields nothing. The last test hands the resulting list to resolveAppLanguage, which takes the
 * tags in that order.
 */
#include "l10n/locale_environment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "l10n/app_language.h"
#include "support/test_dirs.h"

namespace tovrane {
namespace {

TEST(LocaleEnvironmentTest, PosixLocaleNamesBecomeLanguageTags) {
  struct Case {
    std::string_view locale;
    std::optional<std::string> tag;
  };
  // "sr_RS.UTF-8@latin" drops the encoding and puts the script between language and region:
  // sr-Latn-RS. A variant such as valencia goes last, while euro and quot leave no trace. Case is
  // normalised too, so "PT_br" becomes pt-BR.
  const Case cases[] = {
      {"hu_HU.UTF-8", "hu-HU"},
      {"hu_HU", "hu-HU"},
      {"hu", "hu"},
      {"zh_TW.UTF-8", "zh-TW"},
      {"zh_HK.big5hkscs", "zh-HK"},
      {"sr_RS@latin", "sr-Latn-RS"},
      {"sr_RS.UTF-8@latin", "sr-Latn-RS"},
      {"sr_ME", "sr-ME"},
      {"uz_UZ@cyrillic", "uz-Cyrl-UZ"},
      {"ca_ES@valencia", "ca-ES-valencia"},
      {"ca_ES.UTF-8@valencia", "ca-ES-valencia"},
      {"de_DE@euro", "de-DE"},
      {"en@quot", "en"},
      {"en_US.utf8", "en-US"},
      {"es_419.UTF-8", "es-419"},
      {"PT_br", "pt-BR"},
      {"fil_PH", "fil-PH"},
      {"nn_NO.ISO-8859-1", "nn-NO"},
      {"C", std::nullopt},
      {"POSIX", std::nullopt},
      {"C.UTF-8", std::nullopt},
      {"C.utf8", std::nullopt},
      {"", std::nullopt},
      {".UTF-8", std::nullopt},
      {"@latin", std::nullopt},
      {"x", std::nullopt},
      {"/usr/share/locale", std::nullopt},
      {"en_US!", "en"},  // a territory that is no region is left out
  };
  for (const Case& c : cases) {
    EXPECT_EQ(languageTagFromPosixLocale(c.locale), c.tag) << c.locale;
  }
}

TEST(LocaleEnvironmentTest, PreferredLanguagesInPriorityOrder) {
  struct Case {
    std::string_view name;
    // The fields are filled by position: LANGUAGE, LC_ALL, LC_MESSAGES, LANG. An unset variable
    // and an empty one are both skipped.
    LocaleEnvironment environment;
    std::vector<std::string> tags;
  };
  // The variables add up; LC_ALL does not hide LANG. Duplicates are found after conversion: hu_HU
  // and hu_HU.UTF-8 both become hu-HU, which keeps its first place.
  const Case cases[] = {
      {"nothing set", {}, {}},
      {"LANGUAGE entries, then LC_ALL, LC_MESSAGES and LANG",
       {"hu:de_AT", "fr_FR.UTF-8", "it_IT.UTF-8", "es_ES.UTF-8"},
       {"hu", "de-AT", "fr-FR", "it-IT", "es-ES"}},
      {"empty LANGUAGE entries and empty variables are skipped",
       {"::pt_BR:", "", std::nullopt, "ja_JP.UTF-8"},
       {"pt-BR", "ja-JP"}},
      {"C and POSIX name no language",
       {"C:hu", "C.UTF-8", "POSIX", "en_GB.UTF-8"},
       {"hu", "en-GB"}},
      {"only C", {std::nullopt, "C", std::nullopt, "C"}, {}},
      {"a language listed twice is kept once",
       {"hu_HU:en", std::nullopt, std::nullopt, "hu_HU.UTF-8"},
       {"hu-HU", "en"}},
      {"modifiers",
       {"sr_RS@latin:ca_ES@valencia:en@quot", {}, {}, {}},
       {"sr-Latn-RS", "ca-ES-valencia", "en"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.environment.preferredLanguageTags(), c.tags) << c.name;
  }
}

TEST(LocaleEnvironmentTest, ReadsTheProcessEnvironment) {
  // All four variables are fixed here, since the exact list below would otherwise pick up the
  // machine's own LANG or LC_MESSAGES.
  const test::ScopedEnv language("LANGUAGE", "zh_TW.UTF-8:en");
  const test::ScopedEnv lcAll("LC_ALL", "");
  const test::ScopedEnv lcMessages("LC_MESSAGES", std::nullopt);
  const test::ScopedEnv lang("LANG", "C.UTF-8");
  EXPECT_EQ(systemPreferredLanguages(), (std::vector<std::string>{"zh-TW", "en"}));
  EXPECT_EQ(resolveAppLanguage(AppLanguage::system, systemPreferredLanguages()),
            AppLanguage::zhHant);
}

}  // namespace
}  // namespace tovrane
