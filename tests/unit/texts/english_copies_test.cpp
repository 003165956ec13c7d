// A translation that is mostly the English file copied over shows English under another name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "shipped_texts.h"

namespace tovrane::test {
namespace {

// English letters are ASCII; its "…" and "·" are no words.
bool hasEnglishWords(std::string_view text) {
  return std::ranges::any_of(text,
                             [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
}

TEST(EnglishCopiesTest, AtMostOneInTwentyEntriesIsTheEnglishText) {
  for (AppLanguage language : languagesPresent()) {
    if (language == AppLanguage::en) continue;
    const auto entries = shippedEntries(language);
    std::vector<std::string> copies;
    for (const ShippedEntry& entry : entries) {
      const std::string english =
          shippedTranslations().lookup(entry.table.table, entry.key, AppLanguage::en);
      if (entry.text == english && hasEnglishWords(withoutNames(english)))
        copies.push_back(entry.text);
    }
    EXPECT_LE(copies.size() * 20, entries.size())
        << code(language) << ": " << copies.size() << " of " << entries.size()
        << " entries are the English text, e.g. \"" << (copies.empty() ? "" : copies.front())
        << "\"";
  }
}

}  // namespace
}  // namespace tovrane::test
