/*
 * Checks how Hungarian status texts are shown in the chosen language. localizedStatusText takes a
 * known prefix off, translates the matching format and sets the rest in place of %@; a text known
 * as a whole is translated as it is, and an unknown one comes back unchanged. The fixture writes
 * small language files into a temp folder before the tables are loaded from it. The last test
 * works on the constants alone and ties each prefix to its format.
 */
#include "l10n/status_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "l10n/translations.h"
#include "support/test_dirs.h"

namespace tovrane {
namespace {

// Small tables of their own, so the cases do not depend on the shipped wording.
class StatusTextTest : public ::testing::Test {
 protected:
  // The gaps matter to the rows below: English lacks the autostart format, Hungarian lacks the
  // text about starting by hand, and French has no folder. They lead to the fallbacks, first to
  // English and then to the key.
  StatusTextTest() {
    write("en", R"({
      "Indítási hiba: %@": "Start-up error: %@",
      "Hálózati hiba: %@": "Network error: %@",
      "A biztonsági tanúsítvány lejárt.": "The certificate has expired.",
      "Indítás…": "Starting…",
      "A Tovranet kézzel kell elindítani.": "Start Tovrane by hand."
    })");
    write("hu", R"({
      "Indítási hiba: %@": "Indítási hiba: %@",
      "A biztonsági tanúsítvány lejárt.": "A biztonsági tanúsítvány lejárt.",
      "Indítás…": "Indítás…"
    })");
    // The raw string needs a delimiter of its own, because the German text contains )" and would
    // end a plain R"( literal early.
    write("de", R"json({
      "Az automatikus indulás nem állítható be: %@": "Autostart nicht möglich (%@)",
      "Indítás…": "Startet…"
  })json");
  }

  void write(const std::string& code, const std::string& text) {
    const auto folder = dir_.path() / "l10n" / code / "Host";
    std::filesystem::create_directories(folder);
    // The temporary stream closes at the end of the statement, so the file is complete before any
    // table is read.
    std::ofstream(folder / "status.json") << text;
  }

  test::TempDir dir_;
};

TEST_F(StatusTextTest, TranslatesPrefixedAndWholeTexts) {
  const Translations translations(dir_.path());
  // A mistake in the JSON above stops the test here instead of showing up below as a puzzling
  // fallback.
  ASSERT_TRUE(translations.problems().empty());
  struct Case {
    std::string_view status;
    AppLanguage language;
    std::string_view expected;
  };
  // Traced for the first English row: the prefix is cut off, the rest "a biztonsági…" is found
  // under its key with a capital A, and "The certificate has expired." fills "Start-up error: %@".
  // The rest is an argument and not a format, so its own %@ and %% survive. "Indítási hiba:"
  // without the blank is not the prefix.
  const Case cases[] = {
      // The expired-certificate reason is the one rest that is translated.
      {"Indítási hiba: a biztonsági tanúsítvány lejárt.", AppLanguage::hu,
       "Indítási hiba: A biztonsági tanúsítvány lejárt."},
      {"Indítási hiba: a biztonsági tanúsítvány lejárt.", AppLanguage::en,
       "Start-up error: The certificate has expired."},
      {"Hálózati hiba: a biztonsági tanúsítvány lejárt.", AppLanguage::system,
       "Network error: The certificate has expired."},
      // Only exactly that reason: other texts after a prefix stay as the system gave them.
      {"Indítási hiba: A biztonsági tanúsítvány lejárt.", AppLanguage::en,
       "Start-up error: A biztonsági tanúsítvány lejárt."},
      {"Hálózati hiba: Address already in use (%@ 100%%)", AppLanguage::en,
       "Network error: Address already in use (%@ 100%%)"},
      {"Hálózati hiba: ", AppLanguage::en, "Network error: "},
      {"Az automatikus indulás nem állítható be: Operation not permitted", AppLanguage::de,
       "Autostart nicht möglich (Operation not permitted)"},
      // No English entry for the format: the Hungarian key itself is the format.
      {"Az automatikus indulás nem állítható be: x", AppLanguage::en,
       "Az automatikus indulás nem állítható be: x"},
      {"Indítás…", AppLanguage::de, "Startet…"},
      {"Indítás…", AppLanguage::fr, "Starting…"},
      {"A Tovranet kézzel kell elindítani.", AppLanguage::hu, "Start Tovrane by hand."},
      {"Elérhető a helyi hálózaton", AppLanguage::en, "Elérhető a helyi hálózaton"},
      // Unknown texts, and known ones that are only part of the status, stay untouched.
      {"Kapcsolódva: iPhone", AppLanguage::en, "Kapcsolódva: iPhone"},
      {"Indítás… kész", AppLanguage::de, "Indítás… kész"},
      {"Indítási hiba:", AppLanguage::en, "Indítási hiba:"},
      {"", AppLanguage::en, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(localizedStatusText(translations, c.status, c.language), c.expected)
        << c.status << " in " << code(c.language);
  }
}

// Prefix and format are separate constants that have to change together: one recognises the
// status, the other is the key of its translation.
TEST(StatusTextsTableTest, EachFormatIsItsPrefixWithThePlaceholder) {
  namespace text = status_text;
  const std::pair<std::string_view, std::string_view> pairs[] = {
      {text::kStartupErrorPrefix, text::kStartupErrorFormat},
      {text::kNetworkErrorPrefix, text::kNetworkErrorFormat},
      {text::kLoginItemErrorPrefix, text::kLoginItemErrorFormat},
  };
  const auto keys = statusTexts().keys;
  for (const auto& [prefix, format] : pairs) {
    EXPECT_EQ(std::string(prefix) + "%@", format);
    // Exactly one: zero would mean the format is not listed among the keys, two that it is listed
    // twice.
    EXPECT_EQ(std::count(keys.begin(), keys.end(), format), 1) << format;
  }
}

}  // namespace
}  // namespace tovrane
