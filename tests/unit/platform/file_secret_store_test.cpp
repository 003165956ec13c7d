/*
 * Tests a store that keeps each secret in a file of its own inside one private folder and reports
 * results as status codes. The fixture points the store at a folder that does not exist yet, so
 * the first add has to create it. The tests work from two sides: through add, read, update and
 * moveAside, and directly on the disk, where they loosen modes, plant links or change owners
 * before calling the store again. itemPath finds an account's file through fileNameFor, so these
 * changes hit the file the store will use.
 */
#include "platform/linux/file_secret_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "support/test_dirs.h"

namespace tovrane {
namespace {

namespace fs = std::filesystem;
using namespace secret_status;

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  // lstat looks at the entry itself, not at the target of a link. The mask below drops the file
  // type and keeps the permission bits.
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

void writeFile(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

class FileSecretStoreTest : public testing::Test {
 protected:
  fs::path folder() const { return dir_.path() / "data" / "tovrane" / "secure"; }
  fs::path itemPath(std::string_view account) const {
    return folder() / FileSecretStore::fileNameFor(account);
  }
  // Returns the data and puts the status in the parameter, so a test can tell an empty secret from
  // a missing one.
  std::string readStatusAndData(std::string_view account, std::int32_t& status) {
    std::string data;
    status = store_.read(account, data);
    return data;
  }
  std::int32_t readStatus(std::string_view account) {
    std::int32_t status = 0;
    readStatusAndData(account, status);
    return status;
  }

  // Declared before store_, whose initialiser calls folder() and so needs dir_. The directory also
  // outlives the store.
  test::TempDir dir_;
  FileSecretStore store_{folder()};
};

TEST_F(FileSecretStoreTest, DefaultFolderFollowsXdgDataHome) {
  test::ScopedEnv data("XDG_DATA_HOME", (dir_.path() / "xdg").string());
  EXPECT_EQ(FileSecretStore::defaultFolder(), dir_.path() / "xdg" / "tovrane" / "secure");
  // Once the variable is unset, .local/share under HOME takes its place. The default constructor
  // must arrive at that folder too.
  test::ScopedEnv noData("XDG_DATA_HOME", std::nullopt);
  test::ScopedEnv home("HOME", (dir_.path() / "home").string());
  EXPECT_EQ(FileSecretStore().folder(),
            dir_.path() / "home" / ".local" / "share" / "tovrane" / "secure");
}

TEST_F(FileSecretStoreTest, AddReadUpdateAndMissingItems) {
  EXPECT_EQ(readStatus("paired-devices.v2"), kItemNotFound);  // no folder yet
  EXPECT_EQ(store_.update("paired-devices.v2", "[]"), kItemNotFound);
  EXPECT_EQ(store_.add("paired-devices.v2", "[1]"), kSuccess);
  // A second add does not overwrite: the read below still gives "[1]".
  EXPECT_EQ(store_.add("paired-devices.v2", "[2]"), kDuplicateItem);
  std::int32_t status = 0;
  EXPECT_EQ(readStatusAndData("paired-devices.v2", status), "[1]");
  EXPECT_EQ(status, kSuccess);
  // The explicit length of 3 keeps the NUL inside, and the store must not cut the value there.
  EXPECT_EQ(store_.update("paired-devices.v2", std::string("a\0b", 3)), kSuccess);
  EXPECT_EQ(readStatusAndData("paired-devices.v2", status), std::string("a\0b", 3));
  // An empty value is still an item: it reads back with kSuccess, not kItemNotFound.
  EXPECT_EQ(store_.update("paired-devices.v2", ""), kSuccess);
  EXPECT_EQ(readStatusAndData("paired-devices.v2", status), "");
  EXPECT_EQ(status, kSuccess);
  EXPECT_EQ(readStatus("host-id.v2"), kItemNotFound);
}

TEST_F(FileSecretStoreTest, FolderAndItemsArePrivateAndNothingElseIsLeft) {
  ASSERT_EQ(store_.add("host-id.v2", "id"), kSuccess);
  ASSERT_EQ(store_.update("host-id.v2", "id2"), kSuccess);
  EXPECT_EQ(modeOf(folder()), 0700u);
  EXPECT_EQ(modeOf(itemPath("host-id.v2")), 0600u);
  std::vector<std::string> names;
  // Lists hidden entries too, so a temporary file left over from the update would show up.
  for (const auto& entry : fs::directory_iterator(folder())) {
    names.push_back(entry.path().filename());
  }
  EXPECT_EQ(names, std::vector<std::string>{FileSecretStore::fileNameFor("host-id.v2")});
}

TEST_F(FileSecretStoreTest, AccountNamesNeverLeaveTheFolder) {
  const std::vector<std::string> accounts = {"legacy-token.../x",
                                             "legacy-token./../../etc/passwd",
                                             "..",
                                             ".",
                                             "",
                                             "a/b",
                                             "tab\there",
                                             std::string("nul\0byte", 8),
                                             "ünïcødé",
                                             "legacy-token.default",
                                             "LEGACY-TOKEN.DEFAULT"};
  for (const std::string& account : accounts) {
    const std::string name = FileSecretStore::fileNameFor(account);
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(name.find('/'), std::string::npos) << name;
    EXPECT_NE(name, ".");
    EXPECT_NE(name, "..");
    // Success for each one also shows that no two accounts share a file name, as a clash would
    // give kDuplicateItem.
    ASSERT_EQ(store_.add(account, "v:" + account), kSuccess) << account;
  }
  // Each account is its own item, all inside the folder.
  for (const std::string& account : accounts) {
    std::int32_t status = 0;
    EXPECT_EQ(readStatusAndData(account, status), "v:" + account);
  }
  std::size_t count = 0;
  // Walks the whole temporary directory, not just the store's folder, to catch a file that landed
  // higher up. Eleven accounts must make eleven files.
  for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
    if (entry.is_regular_file()) {
      ++count;
      EXPECT_EQ(entry.path().parent_path(), folder());
    }
  }
  EXPECT_EQ(count, accounts.size());
}

TEST_F(FileSecretStoreTest, AccountTooLongForAFileNameIsAParameterError) {
  const std::string longest(FileSecretStore::kMaxAccountBytes, 'x');
  EXPECT_EQ(store_.add(longest, "ok"), kSuccess);
  // A file moved aside gets another name in the same folder. That name has to fit as well, so the
  // limit on account length must leave room for it.
  EXPECT_EQ(store_.moveAside(longest), kSuccess);
  const std::string tooLong(FileSecretStore::kMaxAccountBytes + 1, 'x');
  EXPECT_EQ(store_.add(tooLong, "no"), kParam);
  EXPECT_EQ(readStatus(tooLong), kParam);
}

TEST_F(FileSecretStoreTest, TooOpenModesAreRepaired) {
  fs::create_directories(folder());
  ::chmod(folder().c_str(), 0755);
  ASSERT_EQ(store_.add("host-id.v2", "id"), kSuccess);
  EXPECT_EQ(modeOf(folder()), 0700u);
  ::chmod(itemPath("host-id.v2").c_str(), 0644);
  // A read is enough to tighten the item's mode, just as add tightened the folder's.
  EXPECT_EQ(readStatus("host-id.v2"), kSuccess);
  EXPECT_EQ(modeOf(itemPath("host-id.v2")), 0600u);
}

TEST_F(FileSecretStoreTest, SymlinksAreRefused) {
  ASSERT_EQ(store_.add("host-id.v2", "id"), kSuccess);
  const fs::path outside = dir_.path() / "outside";
  writeFile(outside, "planted");
  fs::create_symlink(outside, itemPath("paired-devices.v2"));
  EXPECT_EQ(readStatus("paired-devices.v2"), kRefused);
  EXPECT_EQ(store_.update("paired-devices.v2", "x"), kRefused);
  // The answer is kRefused, not kDuplicateItem, although the name is taken: the kind of entry
  // counts before its existence.
  EXPECT_EQ(store_.add("paired-devices.v2", "x"), kRefused);
  EXPECT_EQ(store_.moveAside("paired-devices.v2"), kRefused);
  // The target still holds its own text, so neither update nor add wrote through the link.
  std::ifstream in(outside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "planted");

  // A symlinked folder is refused as a whole.
  const fs::path linkedFolder = dir_.path() / "linked";
  fs::create_directory_symlink(folder(), linkedFolder);
  FileSecretStore throughLink(linkedFolder);
  std::string data;
  // This item can be read through the real path, so the linked folder alone is the reason for the
  // refusal.
  EXPECT_EQ(throughLink.read("host-id.v2", data), kRefused);
  EXPECT_EQ(throughLink.add("other", "x"), kRefused);
}

TEST_F(FileSecretStoreTest, FilesOfAnotherUserAreRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a file to another user";
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(store_.add("host-id.v2", "id"), kSuccess);
  ASSERT_EQ(::chown(itemPath("host-id.v2").c_str(), kNobody, kNobody), 0);
  EXPECT_EQ(readStatus("host-id.v2"), kRefused);
  EXPECT_EQ(store_.update("host-id.v2", "x"), kRefused);
  EXPECT_EQ(store_.add("host-id.v2", "x"), kRefused);
  EXPECT_EQ(store_.moveAside("host-id.v2"), kRefused);

  ASSERT_EQ(::chown(folder().c_str(), kNobody, kNobody), 0);
  // No item "other" exists, yet the answer is not kItemNotFound: the folder's owner is checked
  // before the item is looked for.
  EXPECT_EQ(readStatus("other"), kRefused);
  EXPECT_EQ(store_.add("other", "x"), kRefused);
}

TEST_F(FileSecretStoreTest, SomethingOtherThanAFileIsRefused) {
  // Creates the folder, without which mkfifo would fail.
  ASSERT_EQ(store_.add("host-id.v2", "id"), kSuccess);
  // Opening a FIFO for reading normally waits for a writer, so a plain open in the store would
  // hang the test.
  ASSERT_EQ(::mkfifo(itemPath("fifo").c_str(), 0600), 0);
  EXPECT_EQ(readStatus("fifo"), kRefused);  // and does not block
  fs::create_directory(itemPath("folder"));
  EXPECT_EQ(readStatus("folder"), kRefused);
}

TEST_F(FileSecretStoreTest, ReadBackMismatchIsAnIoError) {
  ASSERT_EQ(store_.add("host-id.v2", "old"), kSuccess);
  // The hook runs between the write and the read-back. The store then finds "damaged" where it
  // wrote "new" and reports kIo.
  store_.setAfterWriteHookForTesting([](const fs::path& path) { writeFile(path, "damaged"); });
  EXPECT_EQ(store_.update("host-id.v2", "new"), kIo);
  EXPECT_EQ(store_.add("paired-devices.v2", "[]"), kIo);
  // Here the file is gone by the time of the read-back, which counts as the same error.
  store_.setAfterWriteHookForTesting([](const fs::path& path) { fs::remove(path); });
  EXPECT_EQ(store_.update("host-id.v2", "new"), kIo);
}

TEST_F(FileSecretStoreTest, MoveAsideKeepsTheBytesAndFreesTheAccount) {
  ASSERT_EQ(store_.add("Tovrane TLS Identity v3.key", "first"), kSuccess);
  EXPECT_EQ(store_.moveAside("Tovrane TLS Identity v3.key"), kSuccess);
  EXPECT_EQ(readStatus("Tovrane TLS Identity v3.key"), kItemNotFound);
  ASSERT_EQ(store_.add("Tovrane TLS Identity v3.key", "second"), kSuccess);
  // The second move must not overwrite what the first one kept; both texts are expected below.
  EXPECT_EQ(store_.moveAside("Tovrane TLS Identity v3.key"), kSuccess);
  EXPECT_EQ(store_.moveAside("Tovrane TLS Identity v3.key"), kItemNotFound);

  std::vector<std::string> kept;
  for (const auto& entry : fs::directory_iterator(folder())) {
    std::ifstream in(entry.path());
    kept.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    EXPECT_EQ(modeOf(entry.path()), 0600u);
  }
  // Directory iteration has no fixed order, so the texts are sorted before comparing.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"first", "second"}));
}

TEST_F(FileSecretStoreTest, UnusableFolderPathsFail) {
  std::string data;
  // A relative folder would depend on the working directory. Reading fails with kIo as well, not
  // with kItemNotFound.
  FileSecretStore relative("relative/secure");
  EXPECT_EQ(relative.add("a", "b"), kIo);
  EXPECT_EQ(relative.read("a", data), kIo);
  writeFile(dir_.path() / "file", "x");
  // A plain file stands where a parent folder is needed. The test asks only for a failure, not for
  // a particular code.
  FileSecretStore underAFile(dir_.path() / "file" / "secure");
  EXPECT_NE(underAFile.add("a", "b"), kSuccess);
}

}  // namespace
}  // namespace tovrane
