/*
 * Checks that the chosen app language is read from the standard store, copied to an optional
 * mirror and told to observers. Both stores and the observers write into one journal, so a single
 * comparison shows what was written, where and in which order. Tests clear the journal after their
 * setup, since setup writes are recorded too.
 */
#include "l10n/app_language_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/memory_settings.h"

namespace tovrane {
namespace {

// Settings that write each change into a shared journal, so tests see what was written where and
// in which order relative to the observers.
class JournalSettings final : public Settings {
 public:
  // Keeps a reference to the journal, which therefore has to outlive these settings. Reads are not
  // recorded, only changes.
  JournalSettings(std::string name, std::vector<std::string>& journal)
      : name_(std::move(name)), journal_(journal) {}

  std::optional<nlohmann::json> value(std::string_view key) const override {
    return values_.value(key);
  }
  void setValue(std::string_view key, nlohmann::json value) override {
    // The entry is made first because the value is moved away in the next step.
    journal_.push_back(name_ + " " + std::string(key) + "=" + value.dump());
    values_.setValue(key, std::move(value));
  }
  void remove(std::string_view key) override {
    journal_.push_back(name_ + " remove " + std::string(key));
    values_.remove(key);
  }

 private:
  std::string name_;
  std::vector<std::string>& journal_;
  MemorySettings values_;
};

using Journal = std::vector<std::string>;

class AppLanguageStoreTest : public ::testing::Test {
 protected:
  // Declared before the two stores that refer to it, so it is created before them and destroyed
  // after them.
  Journal journal_;
  JournalSettings standard_{"standard", journal_};
  JournalSettings mirror_{"mirror", journal_};
};

TEST_F(AppLanguageStoreTest, CreationReadsTheStandardStoreAndWritesOnlyTheMirror) {
  struct Case {
    std::optional<nlohmann::json> stored;
    AppLanguage selection;
  };
  // Codes are matched with their exact case, so "zh-hant" is unknown. An unknown code, a value
  // that is no string and a missing value all select the system language.
  const Case cases[] = {
      {std::nullopt, AppLanguage::system},
      {"zh-Hant", AppLanguage::zhHant},
      {"zh-hant", AppLanguage::system},
      {42, AppLanguage::system},
  };
  for (const Case& c : cases) {
    Journal journal;
    JournalSettings standard("standard", journal);
    JournalSettings mirror("mirror", journal);
    if (c.stored) standard.setValue("appLanguage.v1", *c.stored);
    journal.clear();

    const AppLanguageStore store(standard, &mirror);
    EXPECT_EQ(store.selection(), c.selection);
    // The mirror gets the selection in effect and not the raw value: a stored 42 is mirrored as
    // "system". The journal having one entry also proves that the standard store was not written.
    EXPECT_EQ(journal, Journal{"mirror appLanguage.v1=\"" + std::string(code(c.selection)) + "\""});
    // An unknown stored value is left for the user to change, not rewritten.
    EXPECT_EQ(standard.value("appLanguage.v1"), c.stored);
  }
}

TEST_F(AppLanguageStoreTest, WithoutMirrorCreationWritesNothing) {
  standard_.setValue("appLanguage.v1", "de");
  journal_.clear();
  const AppLanguageStore store(standard_);
  EXPECT_EQ(store.selection(), AppLanguage::de);
  EXPECT_TRUE(journal_.empty());
}

TEST_F(AppLanguageStoreTest, ChangeIsPublishedThenStoredInBothStores) {
  AppLanguageStore store(standard_, &mirror_);
  store.addObserver([this](AppLanguage language) {
    journal_.push_back("observer " + std::string(code(language)));
  });
  // Removes the mirror write made by the creation.
  journal_.clear();

  // The code of this language is "is", which is what the journal shows.
  store.setSelection(AppLanguage::isl);
  EXPECT_EQ(store.selection(), AppLanguage::isl);
  EXPECT_EQ(journal_, (Journal{"observer is", "standard appLanguage.v1=\"is\"",
                               "mirror appLanguage.v1=\"is\""}));

  journal_.clear();
  store.setSelection(AppLanguage::isl);
  EXPECT_TRUE(journal_.empty()) << "the same value again writes nothing";

  store.setSelection(AppLanguage::system);
  EXPECT_EQ(journal_, (Journal{"observer system", "standard appLanguage.v1=\"system\"",
                               "mirror appLanguage.v1=\"system\""}));
  EXPECT_EQ(currentAppLanguage(standard_), AppLanguage::system);
}

TEST_F(AppLanguageStoreTest, RemovedObserversAreNoLongerTold) {
  AppLanguageStore store(standard_);
  std::vector<AppLanguage> first;
  std::vector<AppLanguage> second;
  const auto token = store.addObserver([&](AppLanguage l) { first.push_back(l); });
  store.addObserver([&](AppLanguage l) { second.push_back(l); });

  store.setSelection(AppLanguage::hu);
  // Only the observer with this token is removed; the second one hears both changes.
  store.removeObserver(token);
  store.setSelection(AppLanguage::en);
  EXPECT_EQ(first, std::vector<AppLanguage>{AppLanguage::hu});
  EXPECT_EQ(second, (std::vector<AppLanguage>{AppLanguage::hu, AppLanguage::en}));
}

TEST_F(AppLanguageStoreTest, AnObserverThatChoosesAgainLeavesItsChoiceStored) {
  AppLanguageStore store(standard_, &mirror_);
  // The observer needs its own token, which exists only after addObserver() returns. It is
  // captured by reference and is filled in by the time the first change calls the observer.
  std::optional<AppLanguageStore::ObserverToken> token;
  token = store.addObserver([&](AppLanguage language) {
    store.removeObserver(*token);  // removing itself while being told is allowed
    // Observers are told before anything is stored, so this inner change runs to its end while the
    // outer one for fr is still under way. The outer change must not write fr over de afterwards.
    // Having removed itself, the observer is not called again for de.
    if (language == AppLanguage::fr) store.setSelection(AppLanguage::de);
  });
  store.setSelection(AppLanguage::fr);
  EXPECT_EQ(store.selection(), AppLanguage::de);
  // Both stores are read back, since a late write of fr could hit either of them while selection()
  // is still right.
  EXPECT_EQ(currentAppLanguage(standard_), AppLanguage::de);
  EXPECT_EQ(currentAppLanguage(mirror_), AppLanguage::de);
}

}  // namespace
}  // namespace tovrane
