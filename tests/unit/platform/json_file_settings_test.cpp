/*
 * Exercises the JSON-backed settings store against files in a temp folder and, at the end, its
 * in-memory counterpart. Typically a test seeds the file or leaves it absent, writes through one
 * JsonFileSettings, then judges the outcome from disk, by raw text or through a second instance,
 * so a value held in memory alone would not pass. Where a report is expected, stderr capture
 * starts before the store is constructed.
 */
#include "platform/linux/json_file_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "base/atomic_file.h"
#include "platform/fake/memory_settings.h"
#include "support/test_dirs.h"

namespace tovrane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Like atomicWriteFile, readWholeFile returns something that tests false on success. A failed read
// fails the test without stopping it, and whatever text there is goes back to the caller.
std::string contentOf(const fs::path& path) {
  std::string text;
  EXPECT_FALSE(readWholeFile(path, text)) << path;
  return text;
}

// The part after the prefix differs from copy to copy, so copies are found by prefix. Directory
// order is unspecified: a caller that expects several must sort.
std::vector<fs::path> keptCopiesIn(const fs::path& folder) {
  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with("settings.json.corrupt-")) {
      kept.push_back(entry.path());
    }
  }
  return kept;
}

class JsonFileSettingsTest : public testing::Test {
 protected:
  fs::path file() const { return dir_ / "tovrane" / "settings.json"; }
  void writeFile(std::string_view text) {
    fs::create_directories(file().parent_path());
    // A fatal assertion in a helper leaves only the helper; the calling test runs on.
    ASSERT_FALSE(atomicWriteFile(file(), text));
  }

  test::TempDir dir_;
};

TEST_F(JsonFileSettingsTest, ValuesSurviveANewInstanceWithTheirKinds) {
  {
    // This instance is gone before the file is reopened, so the checks below see what reached the
    // disk.
    JsonFileSettings settings(file());
    settings.setValue("flag", true);
    settings.setValue("one", 1);
    settings.setValue("text", "true");
    settings.setValue("devices", json{{"A", {{"cloud", false}}}});
    settings.setValue("gone", 5);
    settings.remove("gone");
  }
  JsonFileSettings reopened(file());
  EXPECT_EQ(reopened.value("devices"), (json{{"A", {{"cloud", false}}}}));
  EXPECT_EQ(reopened.value("gone"), std::nullopt);

  // Only a stored Boolean is a Boolean: 1 and "true" count as absent.
  const struct Case {
    const char* key;
    std::optional<bool> boolean;
    std::optional<std::string> text;
  } cases[] = {
      {"flag", true, std::nullopt},
      {"one", std::nullopt, std::nullopt},
      {"text", std::nullopt, "true"},
      {"missing", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reopened.boolValue(c.key), c.boolean) << c.key;
    // Both fallbacks are tried, so a stored value can be told from a default: "flag" stays true
    // with fallback false, while "one" returns whichever fallback it is given.
    EXPECT_EQ(reopened.boolValue(c.key, false), c.boolean.value_or(false)) << c.key;
    EXPECT_EQ(reopened.boolValue(c.key, true), c.boolean.value_or(true)) << c.key;
    EXPECT_EQ(reopened.stringValue(c.key), c.text) << c.key;
  }
  EXPECT_EQ(reopened.value("one"), json(1));
}

TEST_F(JsonFileSettingsTest, CreatesAPrivateFolderAndFile) {
  const fs::path nested = dir_ / "config" / "tovrane" / "settings.json";
  JsonFileSettings settings(nested);
  settings.setValue("k", "v");
  struct stat info {};
  ASSERT_EQ(::stat(nested.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(nested.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(json::parse(contentOf(nested)), (json{{"k", "v"}}));
}

TEST_F(JsonFileSettingsTest, UnusableFileIsReportedKeptAsideAndNeverOverwritten) {
  // Cut-off JSON, two valid documents whose root is not an object, an empty file and bytes that
  // are not UTF-8 all count as unusable.
  const char* unusable[] = {"{\"flag\": tru", "[true, 1]", "\"text\"", "", "\xFF\xFE{}"};
  for (const char* original : unusable) {
    SCOPED_TRACE(original);
    // Clears the previous case's kept copy, or the count of one below would fail.
    fs::remove_all(file().parent_path());
    writeFile(original);

    testing::internal::CaptureStderr();
    JsonFileSettings settings(file());
    EXPECT_EQ(settings.value("flag"), std::nullopt);
    // Reading alone changes nothing on disk.
    EXPECT_EQ(contentOf(file()), original);
    settings.setValue("flag", false);
    const std::string report = testing::internal::GetCapturedStderr();

    const std::vector<fs::path> kept = keptCopiesIn(file().parent_path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(contentOf(kept[0]), original);
    EXPECT_NE(report.find(file().string()), std::string::npos) << report;
    EXPECT_NE(report.find(kept[0].string()), std::string::npos) << report;
    EXPECT_EQ(json::parse(contentOf(file())), (json{{"flag", false}}));

    // Later writes go to the new file only.
    settings.setValue("other", 2);
    EXPECT_EQ(keptCopiesIn(file().parent_path()).size(), 1u);
  }
}

TEST_F(JsonFileSettingsTest, ASecondCorruptionInTheSameSecondKeepsBothCopies) {
  for (const char* original : {"first corrupt", "second corrupt"}) {
    // Replaces the good file the previous pass left, so each pass has its own corrupt text to set
    // aside. Copy names that differed by the second alone could collide here and lose the first.
    writeFile(original);
    testing::internal::CaptureStderr();
    JsonFileSettings(file()).setValue("k", 1);
    testing::internal::GetCapturedStderr();
  }
  std::vector<std::string> contents;
  for (const fs::path& kept : keptCopiesIn(file().parent_path())) {
    contents.push_back(contentOf(kept));
  }
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, (std::vector<std::string>{"first corrupt", "second corrupt"}));
}

TEST_F(JsonFileSettingsTest, AFailedWriteIsReportedAndKeepsTheValueInMemory) {
  // The settings folder's place is taken by a regular file, so nothing can be written there.
  ASSERT_FALSE(atomicWriteFile(dir_ / "tovrane", "in the way"));
  testing::internal::CaptureStderr();
  JsonFileSettings settings(file());
  settings.setValue("flag", true);
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find(file().string()), std::string::npos) << report;
  EXPECT_EQ(settings.boolValue("flag"), true);
  EXPECT_EQ(contentOf(dir_ / "tovrane"), "in the way");
}

TEST_F(JsonFileSettingsTest, IllFormedUtf8IsStoredAsReplacementCharacters) {
  JsonFileSettings settings(file());
  // 0xFF cannot occur in UTF-8, and nlohmann's serializer throws on it by default; here it must
  // come back as U+FFFD, bytes EF BF BD.
  settings.setValue("name", "bad\xFF");
  EXPECT_EQ(JsonFileSettings(file()).stringValue("name"), "bad\xEF\xBF\xBD");
}

TEST_F(JsonFileSettingsTest, ConcurrentWritersLoseNothing) {
  constexpr int kThreads = 4;
  constexpr int kKeysPerThread = 25;
  {
    JsonFileSettings settings(file());
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([&settings, t] {
        for (int k = 0; k < kKeysPerThread; ++k) {
          // Each thread has its own keys and values, so a lost update shows as a missing key:
          // thread 3 ends with key.3.24 = 3024. The read of a shared key runs against the other
          // threads' writes.
          settings.setValue("key." + std::to_string(t) + "." + std::to_string(k), t * 1000 + k);
          (void)settings.value("key.0.0");
        }
      });
    }
    for (std::thread& writer : writers) writer.join();
  }
  JsonFileSettings reopened(file());
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < kKeysPerThread; ++k) {
      EXPECT_EQ(reopened.value("key." + std::to_string(t) + "." + std::to_string(k)),
                json(t * 1000 + k));
    }
  }
}

TEST(JsonFileSettingsPathTest, DefaultPathFollowsXdgConfigHome) {
  test::ScopedEnv config("XDG_CONFIG_HOME", "/somewhere/config");
  EXPECT_EQ(JsonFileSettings::defaultPath(), "/somewhere/config/tovrane/settings.json");
}

TEST(MemorySettingsTest, KeepsKindsLikeTheFileStore) {
  MemorySettings settings;
  settings.setValue("flag", true);
  settings.setValue("one", 1);
  EXPECT_EQ(settings.boolValue("flag"), true);
  EXPECT_EQ(settings.boolValue("one"), std::nullopt);
  settings.remove("flag");
  EXPECT_EQ(settings.value("flag"), std::nullopt);
}

}  // namespace
}  // namespace tovrane
