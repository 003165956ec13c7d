// Every interface text against the shipped translation tables.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "host/notices/notice_catalogue.h"
#include "l10n/status_texts.h"
#include "l10n/text_table.h"
#include "l10n/translations.h"
#include "support/test_dirs.h"
#include "trust/nearby_texts.h"
#include "trust/trust_texts.h"
#include "ui/ui_texts.h"

namespace tovrane {
namespace {

// Every area's text table. An area that adds one lists it here.
const l10n::TextTable* const kAreaTables[] = {
    &statusTexts(), &noticeTexts(), &trust_texts::table(), &uiTexts(), &nearby_text::table(),
};

// The languages every text must have: English, the fallback of all others, and Hungarian, the
// source language.
constexpr std::array<AppLanguage, 2> kRequiredLanguages{AppLanguage::en, AppLanguage::hu};

std::filesystem::path resourcesRoot() { return test::sourceDir() / "resources"; }

const Translations& shipped() {
  static const Translations translations(resourcesRoot());
  return translations;
}

std::filesystem::path areaFile(const l10n::TextTable& table, AppLanguage language) {
  return resourcesRoot() / "l10n" / std::string(code(language)) /
         std::string(l10n::tableFolderName(table.table)) / (std::string(table.area) + ".json");
}

TEST(TextTablesTest, ShippedTablesLoadCleanly) {
  EXPECT_EQ(shipped().problems(), std::vector<std::string>{});
}

TEST(TextTablesTest, AreasAndKeysAreUnique) {
  std::set<std::string_view> areas;
  for (const l10n::TextTable* table : kAreaTables) {
    EXPECT_TRUE(areas.insert(table->area).second) << "area listed twice: " << table->area;
    std::set<std::string_view> keys;
    for (std::string_view key : table->keys) {
      EXPECT_TRUE(keys.insert(key).second) << table->area << ": key twice: " << key;
    }
  }
}

TEST(TextTablesTest, EveryTextHasEnglishAndHungarian) {
  for (const l10n::TextTable* table : kAreaTables) {
    for (std::string_view key : table->keys) {
      for (AppLanguage language : kRequiredLanguages) {
        EXPECT_TRUE(shipped().hasEntry(table->table, key, language))
            << table->area << ": no " << code(language) << " entry for \"" << key << "\"";
      }
    }
  }
}

TEST(TextTablesTest, TranslationsKeepTheKeysPlaceholders) {
  for (const l10n::TextTable* table : kAreaTables) {
    for (std::string_view key : table->keys) {
      const std::size_t expected = placeholderCount(key);
      for (AppLanguage language : allAppLanguages()) {
        if (!shipped().hasEntry(table->table, key, language)) continue;
        const std::string translation = shipped().lookup(table->table, key, language);
        EXPECT_EQ(placeholderCount(translation), expected)
            << table->area << ": the " << code(language) << " translation \"" << translation
            << "\" of \"" << key << "\" has other placeholders";
      }
    }
  }
}

TEST(TextTablesTest, NoStaleTranslationsInTheAreasFiles) {
  for (const l10n::TextTable* table : kAreaTables) {
    const std::set<std::string_view> keys(table->keys.begin(), table->keys.end());
    for (AppLanguage language : kRequiredLanguages) {
      const auto file = areaFile(*table, language);
      std::ifstream stream(file);
      ASSERT_TRUE(stream) << "missing " << file;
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
}  // namespace tovrane
