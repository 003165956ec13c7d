// Keys and translations in Unicode NFC: an NFD key never matches the text the code looks up.
#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "shipped_texts.h"

namespace tovrane::test {
namespace {

// NFC writes "á" as the single code point U+00E1, not as "a" followed by U+0301. The two look
// alike but differ in bytes.
bool isNfc(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  const bool normalized = nfc->isNormalized(
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size())), status);
  // An ICU error counts as not normalized, so it fails the test instead of passing unnoticed.
  return U_SUCCESS(status) && normalized;
}

TEST(TextNormalizationTest, KeysAreNfc) {
  for (const l10n::TextTable* table : areaTables()) {
    for (std::string_view key : table->keys) {
      EXPECT_TRUE(isNfc(key)) << table->area << ": key \"" << key << "\" is not NFC";
    }
  }
}

// Covers the entries found under known keys; the keys themselves are checked above.
TEST(TextNormalizationTest, TranslationsAreNfc) {
  forEachShippedEntry([](const ShippedEntry& entry) {
    EXPECT_TRUE(isNfc(entry.text)) << code(entry.language) << ", key \"" << entry.key << "\": \""
                                   << entry.text << "\" is not NFC";
  });
}

}  // namespace
}  // namespace tovrane::test
