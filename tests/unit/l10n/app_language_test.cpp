/*
 * Checks how the interface language is settled: the code and native name of an AppLanguage, the
 * strict reading of a code, the stored setting, and the match against the system's preferred tags.
 * The parts form a chain: a stored code is parsed, a missing or unusable one counts as system, and
 * system is then resolved through the preferred tags, with English at the end. The tables hold one
 * rule or edge case per row. The last test runs the whole chain from the settings store and the
 * environment.
 */
#include "l10n/app_language.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/fake/memory_settings.h"
#include "support/test_dirs.h"

namespace tovrane {
namespace {

TEST(AppLanguageTest, EveryChoiceRoundTripsThroughItsCode) {
  const auto all = allAppLanguages();
  // The size is written out, so adding or removing a language means changing this number as well.
  ASSERT_EQ(all.size(), 76u);
  // The sets hold views, not copies, so the texts behind code() and nativeName() have to outlive
  // the loop.
  std::set<std::string_view> codes;
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const AppLanguage language = all[i];
    // The enum value doubles as the position in the list; a language inserted at different places
    // in the two fails here.
    EXPECT_EQ(static_cast<std::size_t>(language), i) << "declaration order";
    EXPECT_EQ(appLanguageFromCode(code(language)), language) << code(language);
    // insert() gives false for a text already present. Two languages sharing a code could not both
    // be read back from it.
    EXPECT_TRUE(codes.insert(code(language)).second) << "code twice: " << code(language);
    // system has an empty native name, as the table below pins, so the name checks leave it out.
    if (language != AppLanguage::system) {
      EXPECT_FALSE(nativeName(language).empty()) << code(language);
      EXPECT_TRUE(names.insert(nativeName(language)).second) << nativeName(language);
    }
  }
}

TEST(AppLanguageTest, CasesWhoseCodeDiffersFromTheirName) {
  struct Case {
    AppLanguage language;
    std::string_view code;
    std::string_view nativeName;
  };
  const Case cases[] = {
      {AppLanguage::system, "system", ""},
      {AppLanguage::idn, "id", "Bahasa Indonesia"},
      {AppLanguage::zhHant, "zh-Hant", "繁體中文"},
      {AppLanguage::zh, "zh", "简体中文"},
      {AppLanguage::isl, "is", "Íslenska"},
      {AppLanguage::or_, "or", "ଓଡ଼ିଆ"},
      {AppLanguage::hu, "hu", "Magyar"},
      {AppLanguage::nb, "nb", "Norsk bokmål"},
      {AppLanguage::sw, "sw", "Kiswahili"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(code(c.language), c.code);
    EXPECT_EQ(nativeName(c.language), c.nativeName) << c.code;
  }
}

// Near misses are refused: wrong case, enumerator names, a leading blank, a region suffix. "no" is
// refused here although resolution turns it into nb, so aliases belong to resolving and not to
// parsing.
TEST(AppLanguageTest, CodesMatchExactlyAndCaseSensitively) {
  for (std::string_view text : {"zh-hant", "HU", "idn", "isl", "or_", "", " hu", "hu-HU", "no"}) {
    EXPECT_EQ(appLanguageFromCode(text), std::nullopt) << text;
  }
}

// An unusable stored value counts as system instead of failing: "zh-hant" misses by case, and true
// and 7 are not strings.
TEST(AppLanguageTest, StoredChoice) {
  struct Case {
    std::optional<nlohmann::json> stored;
    AppLanguage expected;
  };
  const Case cases[] = {
      {std::nullopt, AppLanguage::system},
      {"hu", AppLanguage::hu},
      {"zh-Hant", AppLanguage::zhHant},
      {"zh-hant", AppLanguage::system},
      {"system", AppLanguage::system},
      {"klingon", AppLanguage::system},
      {"", AppLanguage::system},
      {true, AppLanguage::system},
      {7, AppLanguage::system},
  };
  for (const Case& c : cases) {
    MemorySettings settings;
    // For nullopt the key stays unset, which is a different case from a stored empty text.
    if (c.stored) settings.setValue("appLanguage.v1", *c.stored);
    EXPECT_EQ(currentAppLanguage(settings), c.expected) << (c.stored ? c.stored->dump() : "absent");
  }
}

TEST(AppLanguageTest, ResolutionFromPreferredLanguages) {
  struct Case {
    AppLanguage choice;
    std::vector<std::string> preferred;
    AppLanguage expected;
  };
  // Tags are tried in order until one matches. "yue-Hant-HK" has no match, and its script does not
  // pull in zhHant, so "fr-CA" gives fr. "zh-HK" gives zhHant by its region alone. "-fr--CA" shows
  // that empty parts are skipped. An explicit choice ignores the tags.
  const Case cases[] = {
      {AppLanguage::system, {"hu-HU"}, AppLanguage::hu},
      {AppLanguage::system, {"pt-BR"}, AppLanguage::pt},
      {AppLanguage::system, {"zh-Hans-CN"}, AppLanguage::zh},
      {AppLanguage::system, {"zh-Hant-TW"}, AppLanguage::zhHant},
      {AppLanguage::system, {"zh-HK"}, AppLanguage::zhHant},
      {AppLanguage::system, {"zh-TW"}, AppLanguage::zhHant},
      {AppLanguage::system, {"ZH-MO"}, AppLanguage::zhHant},
      {AppLanguage::system, {"zh"}, AppLanguage::zh},
      {AppLanguage::system, {"nn-NO"}, AppLanguage::nb},
      {AppLanguage::system, {"no"}, AppLanguage::nb},
      {AppLanguage::system, {"iw"}, AppLanguage::he},
      {AppLanguage::system, {"in"}, AppLanguage::idn},
      {AppLanguage::system, {"tl"}, AppLanguage::fil},
      {AppLanguage::system, {"is-IS"}, AppLanguage::isl},
      {AppLanguage::system, {"or-IN"}, AppLanguage::or_},
      {AppLanguage::system, {"de_AT"}, AppLanguage::de},
      {AppLanguage::system, {"-fr--CA"}, AppLanguage::fr},
      {AppLanguage::system, {"yue-Hant-HK", "fr-CA"}, AppLanguage::fr},
      {AppLanguage::system, {"gsw-CH", "en"}, AppLanguage::en},
      {AppLanguage::system, {"gsw-CH", "hu"}, AppLanguage::hu},
      // "system" and the case names that are not codes offer nothing.
      {AppLanguage::system, {"system", "idn", "zhHant", "de"}, AppLanguage::de},
      {AppLanguage::system, {"", "-", "xx"}, AppLanguage::en},
      {AppLanguage::system, {}, AppLanguage::en},
      {AppLanguage::ja, {"hu-HU", "en"}, AppLanguage::ja},
      {AppLanguage::en, {"hu-HU"}, AppLanguage::en},
  };
  for (const Case& c : cases) {
    std::string list;
    for (const auto& p : c.preferred) list += p + " ";
    EXPECT_EQ(resolveAppLanguage(c.choice, c.preferred), c.expected)
        << code(c.choice) << " with " << list;
  }
}

TEST(AppLanguageTest, ResolvedChoiceReadsTheStoreAndTheEnvironment) {
  // gsw_CH matches nothing, so hu_HU decides. LC_MESSAGES and LANG may keep the machine's values,
  // because they rank behind LANGUAGE.
  const test::ScopedEnv language("LANGUAGE", "gsw_CH:hu_HU");
  const test::ScopedEnv lcAll("LC_ALL", std::nullopt);
  MemorySettings settings;
  EXPECT_EQ(resolvedAppLanguage(settings), AppLanguage::hu);
  // The same settings object is asked again, so the choice has to be read from the store on each
  // call.
  settings.setValue("appLanguage.v1", "fr");
  EXPECT_EQ(resolvedAppLanguage(settings), AppLanguage::fr);
}

}  // namespace
}  // namespace tovrane
