// The phone's app list: names cleaned and cut, identifiers checked, duplicates, order and cap.
#include "host/app_catalog.h"

#include <gtest/gtest.h>

#include <string>

namespace tovrane {
namespace {

using Apps = std::vector<InstalledApp>;

// The limit is in bytes, but the cut falls between characters: 33 "é" take 66 bytes and become 32
// (64 bytes), while 62 letters plus a four-byte emoji lose the whole emoji and end at 62.
TEST(AppCatalog, NamesAreTrimmedAndCutToWholeCharactersWithin64Bytes) {
  const std::string emojiAt62 = std::string(62, 'a') + "\xF0\x9F\x98\x80";  // 😀 would need 66
  struct Case {
    std::string name;
    // No value means the entry must vanish from the list, as a name of blanks does after trimming.
    std::optional<std::string> listed;
  };
  const Case cases[] = {
      {std::string(70, 'x'), std::string(64, 'x')},
      {[] { std::string s; for (int i = 0; i < 30; ++i) s += "é"; return s; }(),
       [] { std::string s; for (int i = 0; i < 30; ++i) s += "é"; return s; }()},
      {[] { std::string s; for (int i = 0; i < 33; ++i) s += "é"; return s; }(),
       [] { std::string s; for (int i = 0; i < 32; ++i) s += "é"; return s; }()},
      {emojiAt62, std::string(62, 'a')},
      {"  Terminal \n", "Terminal"},
      {"   ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto list = AppCatalog::sanitized({{c.name, "org.example.app.desktop"}});
    if (c.listed) {
      ASSERT_EQ(list.size(), 1u);
      EXPECT_EQ(list[0].name, *c.listed);
    } else {
      EXPECT_TRUE(list.empty());
    }
  }
}

TEST(AppCatalog, IdentifiersMustBeValidAndTheFirstOfAnIdentifierStays) {
  // Only A and F survive: B and C have no dot, D has a non-ASCII letter, E a space, and G repeats
  // F's identifier under another name.
  const Apps list = AppCatalog::sanitized({{"A", "ab.c"},
                                           {"B", "ab"},
                                           {"C", "abc"},
                                           {"D", "ab.cé"},
                                           {"E", "ab .c"},
                                           {"F", "first.desktop"},
                                           {"G", "first.desktop"}});
  EXPECT_EQ(list, (Apps{{"A", "ab.c"}, {"F", "first.desktop"}}));
}

TEST(AppCatalog, SortedByNameIgnoringCaseThenByIdentifier) {
  EXPECT_EQ(AppCatalog::sanitized(
                {{"zebra", "z.desktop"}, {"apple", "a2.desktop"}, {"Apple", "a1.desktop"}}),
            (Apps{{"Apple", "a1.desktop"}, {"apple", "a2.desktop"}, {"zebra", "z.desktop"}}));
  // The identifiers are swapped against the first check. Plain byte order would put "Apple" first
  // both times; here "apple" leads because a1 sorts before a2.
  EXPECT_EQ(AppCatalog::sanitized(
                {{"zebra", "z.desktop"}, {"Apple", "a2.desktop"}, {"apple", "a1.desktop"}}),
            (Apps{{"apple", "a1.desktop"}, {"Apple", "a2.desktop"}, {"zebra", "z.desktop"}}));
}

TEST(AppCatalog, AtMost300ThoseThatSortFirst) {
  Apps apps;
  // Added in descending order, so cutting to 300 before sorting would keep 349 to 50 and fail
  // below.
  for (int i = 349; i >= 0; --i) {
    char name[16];
    // Zero padding makes text order equal to number order.
    std::snprintf(name, sizeof name, "App %03d", i);
    apps.push_back({name, "org.example.app" + std::to_string(i) + ".desktop"});
  }
  const auto list = AppCatalog::sanitized(apps);
  ASSERT_EQ(list.size(), 300u);
  EXPECT_EQ(list.front().name, "App 000");
  EXPECT_EQ(list.back().name, "App 299");
  // The message is built from the raw list, so it has to apply the cap itself.
  EXPECT_EQ(AppCatalog::appListMessage(apps)["apps"].size(), 300u);
}

}  // namespace
}  // namespace tovrane
