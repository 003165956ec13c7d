// Each language's entries are written in its script, and Chinese in the right character set.
#include <gtest/gtest.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <map>
#include <memory>
#include <set>

#include "shipped_texts.h"

namespace tovrane::test {
namespace {

// Every language not listed writes in Latin.
const std::map<AppLanguage, std::set<UScriptCode>>& nonLatinScripts() {
  using enum AppLanguage;
  static const std::map<AppLanguage, std::set<UScriptCode>> scripts{
      {bg, {USCRIPT_CYRILLIC}},
      {be, {USCRIPT_CYRILLIC}},
      {kk, {USCRIPT_CYRILLIC}},
      {mk, {USCRIPT_CYRILLIC}},
      {mn, {USCRIPT_CYRILLIC}},
      {ru, {USCRIPT_CYRILLIC}},
      {sr, {USCRIPT_CYRILLIC}},
      {uk, {USCRIPT_CYRILLIC}},
      {el, {USCRIPT_GREEK}},
      {ar, {USCRIPT_ARABIC}},
      {fa, {USCRIPT_ARABIC}},
      {ur, {USCRIPT_ARABIC}},
      {he, {USCRIPT_HEBREW}},
      {hi, {USCRIPT_DEVANAGARI}},
      {mr, {USCRIPT_DEVANAGARI}},
      {ne, {USCRIPT_DEVANAGARI}},
      {bn, {USCRIPT_BENGALI}},
      {gu, {USCRIPT_GUJARATI}},
      {pa, {USCRIPT_GURMUKHI}},
      {or_, {USCRIPT_ORIYA}},
      {ta, {USCRIPT_TAMIL}},
      {te, {USCRIPT_TELUGU}},
      {kn, {USCRIPT_KANNADA}},
      {ml, {USCRIPT_MALAYALAM}},
      {si, {USCRIPT_SINHALA}},
      {th, {USCRIPT_THAI}},
      {lo, {USCRIPT_LAO}},
      {km, {USCRIPT_KHMER}},
      {my, {USCRIPT_MYANMAR}},
      {am, {USCRIPT_ETHIOPIC}},
      {ka, {USCRIPT_GEORGIAN}},
      {hy, {USCRIPT_ARMENIAN}},
      {zh, {USCRIPT_HAN}},
      {zhHant, {USCRIPT_HAN}},
      {ja, {USCRIPT_HAN, USCRIPT_HIRAGANA, USCRIPT_KATAKANA}},
      {ko, {USCRIPT_HANGUL}},
  };
  return scripts;
}

// A language missing from the map gets Latin, so a new language in another script must be added
// there or its entries fail.
std::set<UScriptCode> scriptsOf(AppLanguage language) {
  const auto found = nonLatinScripts().find(language);
  return found == nonLatinScripts().end() ? std::set<UScriptCode>{USCRIPT_LATIN} : found->second;
}

// The scripts of the text's letters; digits, punctuation and combining marks belong to none.
std::multiset<UScriptCode> letterScripts(std::string_view text) {
  // A multiset keeps one element per letter, which lets callers count letters as well as ask which
  // scripts occur.
  std::multiset<UScriptCode> scripts;
  const icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
  // Moves by code point, not by UTF-16 unit, so a character stored as a surrogate pair is read
  // once and whole.
  for (int32_t at = 0; at < unicode.length(); at = unicode.moveIndex32(at, 1)) {
    const UChar32 c = unicode.char32At(at);
    if (!u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) continue;
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(c, &status);
    // Some alphabetic characters are shared between scripts and say nothing about the language.
    // The Japanese long vowel mark "ー", for example, is classed as common.
    if (U_SUCCESS(status) && script != USCRIPT_COMMON && script != USCRIPT_INHERITED) {
      scripts.insert(script);
    }
  }
  return scripts;
}

TEST(WritingSystemTest, EntriesAreWrittenInTheLanguagesScript) {
  forEachShippedEntry([](const ShippedEntry& entry) {
    const std::set<UScriptCode> own = scriptsOf(entry.language);
    const std::multiset<UScriptCode> found = letterScripts(withoutNames(entry.text));
    // Text made up only of kept names, placeholders, digits or punctuation has no letters left to
    // judge.
    if (found.empty()) return;
    // One letter of any of the language's scripts is enough, so a Japanese entry may be all kanji
    // or all katakana.
    const bool hasOwn = std::ranges::any_of(found, [&](UScriptCode s) { return own.contains(s); });
    EXPECT_TRUE(hasOwn) << code(entry.language) << ", key \"" << entry.key << "\": \"" << entry.text
                        << "\" has no letters of the language's script";
    // Latin words (names, "Build") may stand in any script; a Latin-script text has only Latin.
    for (UScriptCode script : found) {
      // For a Russian entry, Cyrillic and Latin letters pass and Greek ones fail. For a
      // Latin-script language both conditions mean the same, so any other script fails.
      EXPECT_TRUE(own.contains(script) || script == USCRIPT_LATIN)
          << code(entry.language) << ", key \"" << entry.key << "\": \"" << entry.text
          << "\" has letters of script " << uscript_getName(script);
    }
  });
}

// Kana are counted over the whole language, because a single short entry can properly consist of
// kanji alone. The per-entry test accepts Han for Japanese and so would not notice Chinese text.
TEST(WritingSystemTest, JapaneseUsesKana) {
  if (shippedEntries(AppLanguage::ja).empty()) GTEST_SKIP() << "no Japanese translations";
  std::multiset<UScriptCode> scripts;
  for (const ShippedEntry& entry : shippedEntries(AppLanguage::ja)) {
    // Moves the letters of this entry into the total; a multiset takes duplicates, so none are
    // lost.
    scripts.merge(letterScripts(entry.text));
  }
  EXPECT_GT(scripts.count(USCRIPT_HIRAGANA) + scripts.count(USCRIPT_KATAKANA), 0U)
      << "the Japanese table has no kana: Chinese text?";
}

// Characters that both character sets share count only in all, so even proper Traditional text has
// a traditional count well below it.
struct HanCount {
  std::size_t all = 0;
  std::size_t traditional = 0;  // ones the Traditional-to-Simplified transliterator changes
};

HanCount countHan(AppLanguage language) {
  UErrorCode status = U_ZERO_ERROR;
  // createInstance() hands over ownership, which the unique_ptr takes.
  std::unique_ptr<icu::Transliterator> toSimplified(
      icu::Transliterator::createInstance("Hant-Hans", UTRANS_FORWARD, status));
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  HanCount count;
  // The expectation above has already failed the test by now; returning zero counts only avoids
  // using a null pointer.
  if (!toSimplified) return count;
  for (const ShippedEntry& entry : shippedEntries(language)) {
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(entry.text.data(), entry.text.size()));
    for (int32_t at = 0; at < text.length(); at = text.moveIndex32(at, 1)) {
      const UChar32 c = text.char32At(at);
      UErrorCode scriptStatus = U_ZERO_ERROR;
      if (uscript_getScript(c, &scriptStatus) != USCRIPT_HAN) continue;
      ++count.all;
      icu::UnicodeString single(c);
      // Converts in place, one character at a time, so that neighbouring characters cannot
      // influence the result. For "設定", 設 becomes 设 and 定 stays, giving all = 2 and traditional =
      // 1.
      toSimplified->transliterate(single);
      if (single != icu::UnicodeString(c)) ++count.traditional;
    }
  }
  return count;
}

TEST(WritingSystemTest, SimplifiedAndTraditionalChineseAreNotSwapped) {
  const HanCount simplified = countHan(AppLanguage::zh);
  // At most 1 in 100 may be Traditional: 1,000 Han characters allow 10. Multiplying avoids
  // rounding and a division by zero, and a language without entries passes as 0 <= 0.
  EXPECT_LE(simplified.traditional * 100, simplified.all)
      << "zh: " << simplified.traditional << " of " << simplified.all
      << " Han characters are Traditional";
  const HanCount traditional = countHan(AppLanguage::zhHant);
  // At least 5 in 100 must be Traditional, so 1,000 Han characters need 50. Simplified text filed
  // under zh-Hant would stay far below that.
  EXPECT_GE(traditional.traditional * 100, traditional.all * 5)
      << "zh-Hant: only " << traditional.traditional << " of " << traditional.all
      << " Han characters are Traditional";
}

}  // namespace
}  // namespace tovrane::test
