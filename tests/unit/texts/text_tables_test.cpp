// Every interface text against the shipped translation tables.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>
#include <string>

#include "shipped_texts.h"

namespace tovrane::test {
namespace {

// "%%" first, so that "%%@" is a literal percent sign followed by "@".
struct PlaceholderCounts {
  // Counts of "%@", each of which stands for one argument.
  std::size_t arguments = 0;
  std::size_t percentSigns = 0;
  bool operator==(const PlaceholderCounts&) const = default;
  // GoogleTest finds this by its name and uses it to print the counts when a comparison fails.
  friend void PrintTo(const PlaceholderCounts& counts, std::ostream* out) {
    *out << counts.arguments << " \"%@\" and " << counts.percentSigns << " \"%%\"";
  }
};

PlaceholderCounts placeholdersIn(std::string_view text) {
  PlaceholderCounts counts;
  // Comparing at + 1 with the size keeps the look at the next character in range and handles empty
  // text without underflow. A lone "%" is not counted.
  for (std::size_t at = 0; at + 1 < text.size(); ++at) {
    if (text[at] != '%') continue;
    if (text[at + 1] == '%') {
      ++counts.percentSigns;
      // Steps over the second "%" so that it cannot start another placeholder. "%%@" gives one
      // percent sign and no argument, while "%%%@" gives one of each.
      ++at;
    } else if (text[at + 1] == '@') {
      ++counts.arguments;
      ++at;
    }
  }
  return counts;
}

// Compared with an empty list rather than tested with empty(), so that a failure prints the
// problems.
TEST(TextTablesTest, ShippedTablesLoadCleanly) {
  EXPECT_EQ(shippedTranslations().problems(), std::vector<std::string>{});
}

TEST(TextTablesTest, AreasAndKeysAreUnique) {
  std::set<std::string_view> areas;
  for (const l10n::TextTable* table : areaTables()) {
    EXPECT_TRUE(areas.insert(table->area).second) << "area listed twice: " << table->area;
    // A new set for each table: two areas may share a key, but one area may not list it twice.
    std::set<std::string_view> keys;
    for (std::string_view key : table->keys) {
      EXPECT_TRUE(keys.insert(key).second) << table->area << ": key twice: " << key;
    }
  }
}

// Goes through the required languages, not those present, so a language without a folder fails for
// every key.
TEST(TextTablesTest, EveryKeyHasAnEntryInEveryLanguage) {
  for (AppLanguage language : requiredLanguages()) {
    for (const l10n::TextTable* table : areaTables()) {
      for (std::string_view key : table->keys) {
        EXPECT_TRUE(shippedTranslations().hasEntry(table->table, key, language))
            << table->area << ": no " << code(language) << " entry for \"" << key << "\"";
      }
    }
  }
}

// Only the counts are compared, since a translation may need the placeholders in another place.
TEST(TextTablesTest, TranslationsKeepTheKeysPlaceholders) {
  forEachShippedEntry([](const ShippedEntry& entry) {
    EXPECT_EQ(placeholdersIn(entry.text), placeholdersIn(entry.key))
        << code(entry.language) << ", key \"" << entry.key << "\": \"" << entry.text
        << "\" has other \"%@\" or \"%%\" counts";
  });
}

// The reverse of the check for missing entries: it reads the files directly, because the shared
// entry list is built from known keys and cannot show leftover ones.
TEST(TextTablesTest, NoStaleTranslationsInTheAreasFiles) {
  for (AppLanguage language : languagesPresent()) {
    for (const l10n::TextTable* table : areaTables()) {
      const std::set<std::string_view> keys(table->keys.begin(), table->keys.end());
      const auto file = areaFile(*table, language);
      std::ifstream stream(file);
      if (!stream) continue;  // a missing file is a missing entry, reported above
      // With exceptions turned off, broken JSON gives a discarded value. That is no object, so the
      // assertion below reports the file and ends the test.
      const auto entries = nlohmann::json::parse(stream, nullptr, false);
      ASSERT_TRUE(entries.is_object()) << file << " is not a JSON object";
      for (const auto& [key, value] : entries.items()) {
        EXPECT_TRUE(keys.contains(key))
            << file << ": \"" << key << "\" is in no text table of area " << table->area;
      }
    }
  }
}

}  // namespace
}  // namespace tovrane::test
