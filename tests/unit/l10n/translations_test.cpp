/*
 * Checks the string tables from file to finished text: reading, lookup with fallback, reports of
 * faulty files, and the filling of placeholders. A lookup tries the chosen language, then English,
 * then returns the key itself. A language is read once, on its first lookup or when problems()
 * goes through them all, and a faulty file becomes a message while the rest still loads. The
 * fixture's write() and load() set up the folder, and in the tests on reading late the order of
 * writes and lookups is the point. The closing tests cover the location of the folder and the %@
 * formatting.
 */
#include "l10n/translations.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/test_dirs.h"

namespace tovrane {
namespace {

using l10n::StringsTable;

// A resources folder in a temp dir, filled file by file.
class TranslationsTest : public ::testing::Test {
 protected:
  // The path is relative to l10n, as language/table/file. Writing the same path again replaces the
  // content, which the test of the first lookup relies on.
  void write(const std::string& relativePath, const std::string& text) {
    const auto file = dir_.path() / "l10n" / relativePath;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }

  // Gives fresh tables on each call. A file written later is still seen as long as its language
  // has not been read.
  Translations load() const { return Translations(dir_.path()); }

  test::TempDir dir_;
};

TEST_F(TranslationsTest, ChosenLanguageThenEnglishThenKey) {
  write("en/Host/panel.json", R"({"Kész": "Done", "Mégse": "Cancel"})");
  write("de/Host/panel.json", R"({"Kész": "Fertig"})");
  write("en/Localizable/notices.json", R"({"Screen is off.": "Screen is off."})");
  write("de/Localizable/notices.json", R"({"Screen is off.": "Bildschirm ist aus."})");
  const Translations translations = load();
  EXPECT_TRUE(translations.problems().empty());

  struct Case {
    StringsTable table;
    std::string_view key;
    AppLanguage language;
    std::string_view expected;
  };
  // "Mégse" in German shows the second step: the German file lacks it, so English answers
  // "Cancel". "Ismeretlen" is in neither and comes back as the key.
  const Case cases[] = {
      {StringsTable::host, "Kész", AppLanguage::de, "Fertig"},
      {StringsTable::host, "Mégse", AppLanguage::de, "Cancel"},
      {StringsTable::host, "Kész", AppLanguage::en, "Done"},
      {StringsTable::host, "Kész", AppLanguage::fr, "Done"},      // no folder
      {StringsTable::host, "Kész", AppLanguage::system, "Done"},  // the system has no folder
      {StringsTable::host, "Ismeretlen", AppLanguage::de, "Ismeretlen"},
      {StringsTable::host, "Ismeretlen", AppLanguage::system, "Ismeretlen"},
      {StringsTable::localizable, "Screen is off.", AppLanguage::de, "Bildschirm ist aus."},
      // The tables are separate: a Host entry does not answer a default-table lookup.
      {StringsTable::localizable, "Kész", AppLanguage::de, "Kész"},
      {StringsTable::host, "Screen is off.", AppLanguage::de, "Screen is off."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(translations.lookup(c.table, c.key, c.language), c.expected)
        << c.key << " in " << code(c.language);
  }
  EXPECT_TRUE(translations.hasEntry(StringsTable::host, "Kész", AppLanguage::de));
  // hasEntry asks the given language alone, without the fallback: the lookup above gives "Cancel"
  // for German, yet there is no German entry.
  EXPECT_FALSE(translations.hasEntry(StringsTable::host, "Mégse", AppLanguage::de));
  EXPECT_FALSE(translations.hasEntry(StringsTable::host, "Kész", AppLanguage::system));
}

TEST_F(TranslationsTest, WithoutEnglishAMissingKeyComesBackAsItself) {
  write("hu/Host/panel.json", R"({"System": "Rendszer"})");
  const Translations translations = load();
  EXPECT_EQ(translations.lookup(StringsTable::host, "System", AppLanguage::hu), "Rendszer");
  EXPECT_EQ(translations.lookup(StringsTable::host, "Kész", AppLanguage::hu), "Kész");
  // The fallback leads towards English and not away from it: the Hungarian text is not borrowed
  // for an English lookup.
  EXPECT_EQ(translations.lookup(StringsTable::host, "System", AppLanguage::en), "System");
}

TEST_F(TranslationsTest, FilesOfOneTableAreMergedAndTheFirstOfTwoEntriesWins) {
  write("en/Host/a_panel.json", R"({"Kész": "Done", "Mégse": "Cancel"})");
  // "Kész" is in both files. The text from a_panel.json, the first by name, stays, "Finished" is
  // dropped, and "Kilépés" is still merged in.
  write("en/Host/b_menu.json", R"({"Kilépés": "Quit", "Kész": "Finished"})");
  const Translations translations = load();
  EXPECT_EQ(translations.lookup(StringsTable::host, "Kilépés", AppLanguage::en), "Quit");
  EXPECT_EQ(translations.lookup(StringsTable::host, "Kész", AppLanguage::en), "Done");
  // ASSERT, because the lines below index the list. The one message has to name the key and both
  // files.
  ASSERT_EQ(translations.problems().size(), 1u);
  EXPECT_NE(translations.problems()[0].find("\"Kész\""), std::string::npos);
  EXPECT_NE(translations.problems()[0].find("a_panel.json"), std::string::npos);
  EXPECT_NE(translations.problems()[0].find("b_menu.json"), std::string::npos);
}

// The faults sit at different levels: a file that cannot be parsed, JSON that is no object, an
// entry that is no string, a file of another kind, and a folder that is no table or no language.
TEST_F(TranslationsTest, BrokenFilesAreReportedAndSkipped) {
  write("en/Host/good.json", R"({"Kész": "Done"})");
  // The text breaks off after the comma. The file is skipped whole, so its "Mégse", complete as it
  // looks, must not turn up in a lookup.
  write("en/Host/broken.json", R"({"Mégse": "Cancel",)");
  write("en/Host/list.json", R"(["Mégse"])");
  write("en/Host/empty.json", "");
  // Here the fault is in one entry: "Szám" is dropped, while "Kilépés" from the same file stays
  // usable.
  write("en/Host/kinds.json", R"({"Szám": 3, "Kilépés": "Quit"})");
  write("en/Host/notes.txt", "not a table");
  write("en/Strings/x.json", R"({"Mégse": "Cancel"})");
  // A language folder has to carry the exact code, so zh-hant does not serve zhHant and the lookup
  // below falls back to English. system is a valid code but may not have a folder.
  write("zh-hant/Host/x.json", R"({"Kész": "完成"})");
  write("system/Host/x.json", R"({"Kész": "Done"})");
  const Translations translations = load();
  EXPECT_EQ(translations.lookup(StringsTable::host, "Kész", AppLanguage::en), "Done");
  EXPECT_EQ(translations.lookup(StringsTable::host, "Kilépés", AppLanguage::en), "Quit");
  EXPECT_EQ(translations.lookup(StringsTable::host, "Mégse", AppLanguage::en), "Mégse");
  EXPECT_EQ(translations.lookup(StringsTable::host, "Szám", AppLanguage::en), "Szám");
  EXPECT_EQ(translations.lookup(StringsTable::host, "Kész", AppLanguage::zhHant), "Done");
  EXPECT_EQ(translations.lookup(StringsTable::host, "Kész", AppLanguage::system), "Done");
  const std::vector<std::string>& problems = translations.problems();
  for (std::string_view culprit : {"broken.json", "list.json", "empty.json", "\"Szám\"",
                                   "notes.txt", "/Strings", "/zh-hant", "/system"}) {
    // Each culprit is named in exactly one message; together with the total of eight below, this
    // leaves no room for an extra report.
    EXPECT_EQ(std::count_if(problems.begin(), problems.end(),
                            [&](const std::string& p) { return p.find(culprit) != p.npos; }),
              1)
        << culprit;
  }
  EXPECT_EQ(problems.size(), 8u);
}

// Only the language shown (and English behind it) is read at start-up: German files written after
// the tables were made, while only Hungarian was asked for, still answer German's first lookup,
// and a language once read is not read again.
TEST_F(TranslationsTest, ALanguageIsReadOnItsFirstLookupOnly) {
  write("en/Host/panel.json", R"({"Kész": "Done"})");
  write("hu/Host/panel.json", R"({"Kész": "Kész!"})");
  const Translations translations = load();
  EXPECT_EQ(translations.lookup(StringsTable::host, "Kész", AppLanguage::hu), "Kész!");
  // German has not been read yet, so this file counts. The new Hungarian text comes too late,
  // because the lookup above has already read that language.
  write("de/Host/panel.json", R"({"Kész": "Fertig"})");
  write("hu/Host/panel.json", R"({"Kész": "Kész."})");
  EXPECT_EQ(translations.lookup(StringsTable::host, "Kész", AppLanguage::de), "Fertig");
  EXPECT_EQ(translations.lookup(StringsTable::host, "Kész", AppLanguage::hu), "Kész!");
  // German was read by the lookup before this, so "Erledigt" is not picked up.
  write("de/Host/panel.json", R"({"Kész": "Erledigt"})");
  EXPECT_EQ(translations.lookup(StringsTable::host, "Kész", AppLanguage::de), "Fertig");
}

// The check of the shipped files reads every language, also those no lookup asked for.
TEST_F(TranslationsTest, ProblemsCoverLanguagesNotLookedUp) {
  write("en/Host/panel.json", R"({"Kész": "Done"})");
  // The JSON ends after the colon. No lookup has asked for Finnish when problems() is called, and
  // the fault is still found.
  write("fi/Host/panel.json", R"({"Kész": )");
  const Translations translations = load();
  EXPECT_EQ(translations.lookup(StringsTable::host, "Kész", AppLanguage::en), "Done");
  ASSERT_EQ(translations.problems().size(), 1u);
  EXPECT_NE(translations.problems()[0].find("fi/Host/panel.json"), std::string::npos);
  EXPECT_EQ(translations.lookup(StringsTable::host, "Kész", AppLanguage::fi), "Done");
  EXPECT_EQ(translations.problems().size(), 1u) << "a language is read and reported once";
}

TEST_F(TranslationsTest, AMissingResourcesFolderGivesTheKeys) {
  const Translations translations(dir_.path() / "nowhere");
  EXPECT_EQ(translations.lookup(StringsTable::host, "Kész", AppLanguage::de), "Kész");
  // A missing folder is one problem, not one for each language.
  EXPECT_EQ(translations.problems().size(), 1u);
}

TEST(ResourcesDirectoryTest, EnvironmentOverridesTheBuiltInFolder) {
  {
    // The inner block ends this guard before the next one sets the same variable.
    const test::ScopedEnv dir("TOVRANE_RESOURCES_DIR", "/opt/tovrane/resources");
    EXPECT_EQ(resourcesDirectory(), "/opt/tovrane/resources");
  }
  // An empty value counts as no override, so the built-in folder under the source tree applies.
  const test::ScopedEnv dir("TOVRANE_RESOURCES_DIR", "");
  EXPECT_EQ(resourcesDirectory(), test::sourceDir() / "resources");
}

TEST(FormatPlaceholdersTest, FillsPlaceholdersInOrder) {
  struct Case {
    std::string_view format;
    std::vector<std::string> arguments;
    std::string_view expected;
    // Counted from the format alone, whatever arguments are given.
    std::size_t placeholders;
  };
  // The format is read from left to right. In "%%%@" the first two signs make one %, then %@ takes
  // "x", giving "%x" and one placeholder; in "%%@" the pair uses up the %, and the @ left over is
  // plain text. A missing argument becomes empty, a surplus one is ignored, and a lone % or %d
  // stays as it is.
  const Case cases[] = {
      {"Hálózati hiba: %@", {"Connection refused"}, "Hálózati hiba: Connection refused", 1},
      {"%@ – %@", {"a", "b"}, "a – b", 2},
      {"%@ and %@", {"a"}, "a and ", 2},
      {"%@", {}, "", 1},
      {"100%% of %@", {"x"}, "100% of x", 1},
      {"%%@", {"x"}, "%@", 0},
      {"%%%@", {"x"}, "%x", 1},
      {"50%", {}, "50%", 0},
      {"%d %s %", {"x"}, "%d %s %", 0},
      {"no placeholder", {"x"}, "no placeholder", 0},
      {"%@", {"100%% %@"}, "100%% %@", 1},  // arguments are not formats
      {"", {}, "", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatPlaceholders(c.format, c.arguments), c.expected) << c.format;
    EXPECT_EQ(placeholderCount(c.format), c.placeholders) << c.format;
  }
}

}  // namespace
}  // namespace tovrane
