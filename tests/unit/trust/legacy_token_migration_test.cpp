/*
 * Checks the move of tokens from plain settings into a SecureStore, and what a failed or repeated
 * run leaves behind. Tests fill settings_, run migrateLegacyTokens and then compare both sides:
 * the items now in the store and the keys still in the settings. A settings key goes only once its
 * value has been dealt with, so a run that stops halfway can be followed by another. Most of this
 * runs on the in-memory backend_, where calls can be counted and made to fail; the account length
 * limit is tested on the file store.
 */
#include "trust/legacy_token_migration.h"

#include <gtest/gtest.h>

#include "keychain_status.h"
#include "platform/fake/fake_secret_store.h"
#include "platform/fake/memory_settings.h"
#include "platform/linux/file_secret_store.h"
#include "support/test_dirs.h"
#include "trust/secure_store.h"

namespace tovrane {
namespace {

using nlohmann::json;
using Operation = FakeSecretStore::Operation;
using Items = std::map<std::string, std::string, std::less<>>;

class LegacyTokenMigrationTest : public testing::Test {
 protected:
  // Looks at presence only, so a key whose value has the wrong kind still counts as there.
  bool hasKey(std::string_view key) const { return settings_.value(key).has_value(); }

  MemorySettings settings_;
  FakeSecretStore backend_;
  // Built from backend_, so it must stay declared after it: members are initialised in declaration
  // order.
  SecureStore store_{backend_};
};

TEST_F(LegacyTokenMigrationTest, NothingToMigrate) {
  settings_.setValue("remoteAccessEnabled", true);
  migrateLegacyTokens(store_, settings_);
  EXPECT_TRUE(backend_.items.empty());
  // A write tries update before add, so zero updates shows that no write was even attempted.
  EXPECT_EQ(backend_.callCount(Operation::update), 0);
  EXPECT_TRUE(hasKey("remoteAccessEnabled"));
}

TEST_F(LegacyTokenMigrationTest, MovesEveryTokenAndRemovesTheKeys) {
  settings_.setValue("pairToken", "P");
  settings_.setValue("hostToken", "H");
  // The second name looks like a path on purpose: it must arrive as part of the account name,
  // unchanged.
  settings_.setValue("hostTokens", json{{"phone-1", "T1"}, {"../x", "T2"}});
  migrateLegacyTokens(store_, settings_);
  // The names cross over: pairToken becomes legacy-host-token, while hostToken becomes
  // legacy-token.default. Dictionary entries get their own key after "legacy-token.", so "../x"
  // gives "legacy-token.../x".
  EXPECT_EQ(backend_.items, (Items{{"legacy-host-token", "P"},
                                   {"legacy-token.default", "H"},
                                   {"legacy-token.phone-1", "T1"},
                                   {"legacy-token.../x", "T2"}}));
  EXPECT_FALSE(hasKey("pairToken"));
  EXPECT_FALSE(hasKey("hostToken"));
  EXPECT_FALSE(hasKey("hostTokens"));
}

TEST_F(LegacyTokenMigrationTest, ValuesOfTheWrongKindStay) {
  settings_.setValue("pairToken", 42);
  settings_.setValue("hostToken", "H");
  // One value that is not a string holds back the whole dictionary: "a" is valid, yet it is not
  // written either.
  settings_.setValue("hostTokens", json{{"a", "T1"}, {"b", 5}});
  migrateLegacyTokens(store_, settings_);
  // hostToken is still moved although the settings on both sides of it are unusable, so a wrong
  // kind is passed over and does not end the run.
  EXPECT_EQ(backend_.items, (Items{{"legacy-token.default", "H"}}));
  EXPECT_TRUE(hasKey("pairToken"));
  EXPECT_TRUE(hasKey("hostTokens"));

  settings_.setValue("hostTokens", json::array({"T1"}));  // not a dictionary
  migrateLegacyTokens(store_, settings_);
  EXPECT_TRUE(hasKey("hostTokens"));
}

TEST_F(LegacyTokenMigrationTest, EmptyDictionaryIsRemoved) {
  // An empty object is a valid dictionary with nothing to write, so its key can go at once.
  settings_.setValue("hostTokens", json::object());
  migrateLegacyTokens(store_, settings_);
  EXPECT_TRUE(backend_.items.empty());
  EXPECT_FALSE(hasKey("hostTokens"));
}

TEST_F(LegacyTokenMigrationTest, FirstFailureStopsAndTheNextStartFinishes) {
  settings_.setValue("pairToken", "P");
  settings_.setValue("hostToken", "H");
  settings_.setValue("hostTokens", json{{"a", "T1"}, {"b", "T2"}});
  // pairToken: update (missing) then add succeeds; hostToken's add fails.
  backend_.failOperation(Operation::add, -61);
  backend_.items["legacy-host-token"] = "stale";  // an earlier run wrote it: update path
  // pairToken overwrites "stale" by update, which the failing add does not touch, and its key is
  // removed. hostToken has no item yet, needs add, and throws -61 before hostTokens is reached.
  EXPECT_EQ(test::keychainStatusOf([&] { migrateLegacyTokens(store_, settings_); }), -61);
  EXPECT_EQ(backend_.items, (Items{{"legacy-host-token", "P"}}));
  EXPECT_FALSE(hasKey("pairToken"));
  EXPECT_TRUE(hasKey("hostToken"));
  EXPECT_TRUE(hasKey("hostTokens"));

  // A failure inside the dictionary keeps the dictionary, and what was written stays written.
  backend_.clearFailures();
  // With items present for default and "a", both take the update path, and the failing add hits
  // "b" alone. JSON objects iterate in key order here, so "a" is written before "b" fails.
  backend_.items["legacy-token.default"] = "stale";
  backend_.items["legacy-token.a"] = "stale";
  backend_.failOperation(Operation::add, -61);  // only "b" is new
  EXPECT_THROW(migrateLegacyTokens(store_, settings_), SecureStore::Failure);
  EXPECT_EQ(
      backend_.items,
      (Items{{"legacy-host-token", "P"}, {"legacy-token.default", "H"}, {"legacy-token.a", "T1"}}));
  // hostToken was finished before the failure, so its key is gone: keys are removed setting by
  // setting, not together at the end.
  EXPECT_FALSE(hasKey("hostToken"));
  EXPECT_TRUE(hasKey("hostTokens"));

  backend_.clearFailures();
  // The retry writes "a" again with the same value, adds "b", and only then drops the dictionary.
  migrateLegacyTokens(store_, settings_);
  EXPECT_EQ(backend_.items, (Items{{"legacy-host-token", "P"},
                                   {"legacy-token.default", "H"},
                                   {"legacy-token.a", "T1"},
                                   {"legacy-token.b", "T2"}}));
  EXPECT_FALSE(hasKey("hostToken"));
  EXPECT_FALSE(hasKey("hostTokens"));
}

TEST_F(LegacyTokenMigrationTest, AKeyTooLongForAnAccountIsSkippedOnceWithOneLine) {
  // The real store: an account over its name limit is refused with -50.
  test::TempDir folder;
  FileSecretStore files(folder.path());
  SecureStore store(files);
  // The key alone fills the limit, so the account name exceeds it by the 13 bytes of
  // "legacy-token.".
  const std::string longKey(FileSecretStore::kMaxAccountBytes, 'k');
  settings_.setValue("hostToken", "H");
  // "z" sorts after the long key, so finding T3 in the store shows that the loop goes on past the
  // refused entry.
  settings_.setValue("hostTokens", json{{"a", "T1"}, {longKey, "T2"}, {"z", "T3"}});
  std::vector<std::string> lines;
  const auto report = [&](const std::string& line) { lines.push_back(line); };
  migrateLegacyTokens(store, settings_, report);
  EXPECT_EQ(store.load("legacy-token.default"), "H");
  EXPECT_EQ(store.load("legacy-token.a"), "T1");
  EXPECT_EQ(store.load("legacy-token.z"), "T3");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("hostTokens"), std::string::npos);
  EXPECT_EQ(lines[0].find(longKey), std::string::npos) << "the key itself is not logged";
  // The dictionary goes although T2 was not stored; keeping it would bring the same refusal and
  // the same line at every start.
  EXPECT_FALSE(hasKey("hostTokens"));

  // Done: the next start has nothing left to report.
  migrateLegacyTokens(store, settings_, report);
  EXPECT_EQ(lines.size(), 1u);
}

}  // namespace
}  // namespace tovrane
