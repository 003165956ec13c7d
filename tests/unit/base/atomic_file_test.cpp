/*
 * Checks atomicWriteFile and readWholeFile against real files in a temporary folder. Both return
 * an error that is false on success, which is why a good call is wrapped in EXPECT_FALSE or
 * ASSERT_FALSE. Several tests also list the folder after writing, so a temporary file left behind
 * shows up as an extra name.
 */
#include "base/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/test_dirs.h"

namespace tovrane {
namespace {

namespace fs = std::filesystem;

// The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type:
// 0100644 becomes 0644. stat follows symlinks, so for a link this is the mode of its target.
mode_t modeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory iterator gives no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  return names;
}

std::string contentOf(const fs::path& path) {
  std::string text;
  EXPECT_FALSE(readWholeFile(path, text)) << path;
  return text;
}

class AtomicFileTest : public testing::Test {
 protected:
  test::TempDir dir_;
};

TEST_F(AtomicFileTest, WritesNewFileWithTheGivenModeWhateverTheUmask) {
  // Under this umask a plain creation with 0644 would end as 0600, so the expected modes hold only
  // if the write sets them itself. The umask belongs to the whole process; the loop uses EXPECT,
  // not ASSERT, so that a failed check still reaches the line that restores it.
  const mode_t previousUmask = ::umask(0077);
  const struct Case {
    const char* name;
    mode_t mode;
  } cases[] = {{"default", 0600}, {"shared", 0644}, {"group", 0640}};
  for (const Case& c : cases) {
    const fs::path path = dir_ / c.name;
    EXPECT_FALSE(atomicWriteFile(path, std::string("data of ") + c.name, c.mode));
    EXPECT_EQ(modeOf(path), c.mode) << c.name;
    EXPECT_EQ(contentOf(path), std::string("data of ") + c.name);
  }
  ::umask(previousUmask);
  EXPECT_EQ(namesIn(dir_.path()), (std::vector<std::string>{"default", "group", "shared"}));
}

TEST_F(AtomicFileTest, ReplacingKeepsTheModeOfTheReplacedFile) {
  const fs::path path = dir_ / "settings.json";
  ASSERT_FALSE(atomicWriteFile(path, "old", 0600));
  // The file now differs from the 0600 passed to the next write, which tells a kept mode from a
  // newly set one.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  ASSERT_FALSE(atomicWriteFile(path, "new and longer", 0600));
  EXPECT_EQ(modeOf(path), 0644);
  EXPECT_EQ(contentOf(path), "new and longer");
  // Empty data must leave an empty file, with nothing of the longer text before it.
  ASSERT_FALSE(atomicWriteFile(path, "", 0600));
  EXPECT_EQ(contentOf(path), "");
  EXPECT_EQ(namesIn(dir_.path()), std::vector<std::string>{"settings.json"});
}

TEST_F(AtomicFileTest, FailuresLeaveNoTemporaryFileAndTheOldContentIntact) {
  // The inner folder makes the target non-empty, and finding it afterwards shows that the failed
  // write left the folder alone.
  fs::create_directories(dir_ / "occupied" / "inner");
  ASSERT_FALSE(atomicWriteFile(dir_ / "plain", "plain file"));
  const struct Case {
    fs::path target;
    const char* why;
  } cases[] = {
      // Tests run as root, so permissions cannot make these fail; the paths themselves do.
      {dir_ / "plain" / "child", "parent is a regular file"},
      {dir_ / "missing" / "child", "parent does not exist"},
      {dir_ / "occupied", "target is a folder (fails at the rename)"},
      {dir_ / "plain" / "", "no file name"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(atomicWriteFile(c.target, "new")) << c.why;
  }
  EXPECT_EQ(namesIn(dir_.path()), (std::vector<std::string>{"occupied", "plain"}));
  EXPECT_EQ(namesIn(dir_ / "occupied"), std::vector<std::string>{"inner"});
  EXPECT_EQ(contentOf(dir_ / "plain"), "plain file");
}

TEST_F(AtomicFileTest, ReplacesASymlinkRatherThanWritingThroughIt) {
  ASSERT_FALSE(atomicWriteFile(dir_ / "elsewhere", "keep me", 0644));
  fs::create_symlink(dir_ / "elsewhere", dir_ / "link");
  ASSERT_FALSE(atomicWriteFile(dir_ / "link", "new", 0600));
  EXPECT_FALSE(fs::is_symlink(dir_ / "link"));
  EXPECT_EQ(contentOf(dir_ / "link"), "new");
  // The mode comes from the argument: the 0644 of the file behind the link is not carried over.
  EXPECT_EQ(modeOf(dir_ / "link"), 0600);
  EXPECT_EQ(contentOf(dir_ / "elsewhere"), "keep me");
}

TEST_F(AtomicFileTest, ReadWholeFileReportsWhatItCannotRead) {
  std::string large(300000, 'x');
  // A NUL in the middle shows that the content is handled by length and not cut off as a C string
  // would be.
  large[123456] = '\0';
  ASSERT_FALSE(atomicWriteFile(dir_ / "large", large));
  EXPECT_EQ(contentOf(dir_ / "large"), large);

  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  const struct Case {
    fs::path path;
    std::errc expected;
  } cases[] = {
      {dir_ / "absent", std::errc::no_such_file_or_directory},
      {dir_.path(), std::errc::is_a_directory},
      {dir_ / "fifo", std::errc::invalid_argument},  // must not hang waiting for a writer
  };
  for (const Case& c : cases) {
    std::string out = "untouched";
    EXPECT_EQ(readWholeFile(c.path, out), c.expected) << c.path;
    // A failed read must leave the caller's string as it was.
    EXPECT_EQ(out, "untouched");
  }
}

}  // namespace
}  // namespace tovrane
