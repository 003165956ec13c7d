/*
 * Checks the shared notice catalogue as data: its size and order, the lookups by code and by text,
 * and the agreement between each text and its declared arguments. The lookups are compared by
 * address, so they must return the catalogue's own entries. The last test ties the translation
 * keys to the same list, position by position.
 */
#include "host/notices/notice_catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tovrane {
namespace {

// Counts "%@" and steps over both characters of a percent pair. In "%@%%" this gives 1; without
// the extra step, "%%@" would wrongly count its second percent sign as the start of a placeholder.
std::size_t placeholderCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (text[i + 1] == '@') ++count;
    ++i;  // "%%" is one literal percent sign
  }
  return count;
}

TEST(NoticeCatalogueTest, HoldsTheSixtyThreeEntriesInOrderWithUniqueCodes) {
  const auto entries = NoticeCatalogue::shared().entries();
  // Stops the test here on a wrong size, as the fixed indexes below would otherwise read out of
  // range.
  ASSERT_EQ(entries.size(), 63u);
  EXPECT_EQ(entries.front().code, "pair.expired");
  EXPECT_EQ(entries[49].code, "screen.unavailable");
  EXPECT_EQ(entries[50].code, "file.saved");
  EXPECT_EQ(entries.back().code, "widget.volume");

  std::set<std::string_view> codes;
  for (const NoticeEntry& entry : entries) {
    EXPECT_TRUE(codes.insert(entry.code).second) << entry.code;
    EXPECT_EQ(NoticeCatalogue::shared().find(entry.code), &entry);
  }
  EXPECT_EQ(NoticeCatalogue::shared().find("pair"), nullptr);
  EXPECT_EQ(NoticeCatalogue::shared().find(""), nullptr);
}

TEST(NoticeCatalogueTest, ArgumentCountsMatchThePlaceholdersOfTheTexts) {
  std::size_t withArgument = 0;
  for (const NoticeEntry& entry : NoticeCatalogue::shared().entries()) {
    EXPECT_EQ(placeholderCount(entry.defaultText), entry.argumentCount) << entry.code;
    // Adds up arguments, not entries, so the 13 below is the total number of placeholders in the
    // catalogue.
    withArgument += entry.argumentCount;
  }
  EXPECT_EQ(withArgument, 13u);
}

TEST(NoticeCatalogueTest, ArgumentFreeTextsIdentifyTheirEntry) {
  for (const NoticeEntry& entry : NoticeCatalogue::shared().entries()) {
    const NoticeEntry* found = NoticeCatalogue::shared().findArgumentlessByText(entry.defaultText);
    // A text with a placeholder must not be found at all. For the others the very same entry has
    // to come back, which also rules out two argument-free entries sharing one text.
    EXPECT_EQ(found, entry.argumentCount == 0 ? &entry : nullptr) << entry.code;
  }
  EXPECT_EQ(NoticeCatalogue::shared().findArgumentlessByText("Élőkép indítása…")->code,
            "screen.starting");
  // The match is exact: three full stops do not stand in for the single ellipsis character.
  EXPECT_EQ(NoticeCatalogue::shared().findArgumentlessByText("Élőkép indítása..."), nullptr);
}

TEST(NoticeCatalogueTest, OnlyBatteryAndVolumeTakeAPercentage) {
  std::set<std::string_view> percentCodes;
  for (const NoticeEntry& entry : NoticeCatalogue::shared().entries()) {
    if (entry.argumentKind == NoticeArgumentKind::wholePercent) percentCodes.insert(entry.code);
  }
  EXPECT_EQ(percentCodes,
            (std::set<std::string_view>{"mac.batteryAC", "mac.batteryDC", "widget.volume"}));
}

TEST(NoticeCatalogueTest, TheTextTableListsEveryDefaultTextAsAKey) {
  const l10n::TextTable& table = noticeTexts();
  EXPECT_EQ(table.area, "notices");
  EXPECT_EQ(table.table, l10n::StringsTable::localizable);
  const auto entries = NoticeCatalogue::shared().entries();
  ASSERT_EQ(table.keys.size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(table.keys[i], entries[i].defaultText);
}

}  // namespace
}  // namespace tovrane
