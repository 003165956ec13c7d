// Files from phones into a Downloads folder in a temporary directory: free names that never
// replace a file (also where the file system refuses RENAME_NOREPLACE), the chunked upload's
// rules, the free-space margin and the removal of temporary files a crash left.
#include "control/file_receiver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/manual_clock.h"
#include "base/utf8.h"
#include "platform/fake/fake_downloads_folder.h"
#include "support/test_dirs.h"

namespace tovrane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// A file that cannot be opened reads as an empty string, so a comparison with expected text fails
// instead of throwing.
std::string contentOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The members are public because the chunk builders in the table of broken uploads are lambdas
// outside the class that call first and next on the fixture.
class FileReceiverTest : public ::testing::Test {
 public:
  // This body runs after the members are built, so the receiver already exists when the location
  // is set and has to ask for the folder later than its construction.
  FileReceiverTest() { downloads.setLocation(folder()); }

  // Not made yet: the receiver makes it.
  fs::path folder() const { return home / "Downloads"; }

  // The names in Downloads, temporary files included.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    std::error_code error;
    // With an error code, a missing folder gives an empty range instead of an exception. Tests
    // that expect nothing to be written may therefore list a folder that was never made.
    for (const auto& entry : fs::directory_iterator(folder(), error)) {
      found.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified, so the names are sorted for comparison with fixed lists. A
    // space sorts before a dot, which puts "report 2.pdf" ahead of "report.pdf".
    std::sort(found.begin(), found.end());
    return found;
  }

  std::vector<std::string> temporaryFiles() const {
    std::vector<std::string> found;
    for (const auto& name : names()) {
      if (name.starts_with(FileReceiver::kTemporaryPrefix) &&
          name.ends_with(FileReceiver::kTemporarySuffix)) {
        found.push_back(name);
      }
    }
    return found;
  }

  // Only the chunk with index 0 carries the name and the full size; those from next leave both
  // unset.
  UploadChunk first(std::string_view data, std::int64_t size, std::string name = "big.bin",
                    bool last = false) {
    held.push_back(bytes(data));
    return {
        .id = kUpload, .index = 0, .data = held.back(), .last = last, .name = name, .size = size};
  }
  UploadChunk next(std::int64_t index, std::string_view data, bool last = false,
                   std::string id = kUpload) {
    held.push_back(bytes(data));
    return {.id = id, .index = index, .data = held.back(), .last = last};
  }

  static constexpr const char* kUpload = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";
  const Uuid phone = *Uuid::parse("11111111-2222-4333-8444-555555555555");
  test::TempDir home;
  FakeDownloadsFolder downloads;
  ManualClock clock;
  // The seam around the move: runs beforeMove with the name chosen, then acts as a file system
  // without RENAME_NOREPLACE when refuseFlag is set.
  std::function<void(const std::string&)> beforeMove;
  bool refuseFlag = false;
  FileReceiver receiver{downloads, clock,
                        [this](int folder, const std::string& from, const std::string& to) {
                          // Called through a copy because a hook may set beforeMove to null while
                          // it runs, which would destroy the function being executed.
                          if (const auto hook = beforeMove) hook(to);
                          // EINVAL is what Linux reports when a file system does not support the
                          // rename flag. The flag is read at each move, so a test can switch it
                          // between saves.
                          return refuseFlag ? EINVAL : renameNoReplace(folder, from, to);
                        }};
  // Owns the bytes behind the chunks for the whole test. When it grows, the inner vectors are
  // moved and keep their buffers, so a view taken for an earlier chunk still points at live bytes.
  // Cases that build two chunks before sending either one need this.
  std::vector<std::vector<std::uint8_t>> held;
};

// The hook takes "report.pdf" just before the move, so the first save has to go on to number 2.
// The second save finds both names taken and gets number 3. Both kinds of file system must end
// with the same three files.
TEST_F(FileReceiverTest, AClashTakesTheNextFreeNameAndNeverReplacesAFile) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "file system without RENAME_NOREPLACE" : "RENAME_NOREPLACE");
    fs::remove_all(folder());
    refuseFlag = refused;
    // Someone else takes the free name between its choice and the move.
    beforeMove = [this](const std::string& name) {
      std::ofstream(folder() / name) << "theirs";
      // Clears itself so that only the first name chosen is lost; otherwise the next candidate
      // would be taken as well.
      beforeMove = nullptr;
    };
    const auto first = receiver.save("report.pdf", bytes("one"));
    EXPECT_EQ(first.status, FileStatus::saved);
    EXPECT_EQ(first.name, "report 2.pdf");
    // Needed if the first save ended before its move: the hook would still be set and would
    // disturb the second one.
    beforeMove = nullptr;
    EXPECT_EQ(receiver.save("a/b/report.pdf", bytes("two")).name, "report 3.pdf");
    EXPECT_EQ(contentOf(folder() / "report.pdf"), "theirs");
    EXPECT_EQ(contentOf(folder() / "report 2.pdf"), "one");
    EXPECT_EQ(contentOf(folder() / "report 3.pdf"), "two");
    // No placeholder or temporary file stays behind.
    EXPECT_EQ(names(), (std::vector<std::string>{"report 2.pdf", "report 3.pdf", "report.pdf"}));
  }
}

TEST_F(FileReceiverTest, EmptyDataWritesAnEmptyFile) {
  const auto saved = receiver.save("empty.txt", {});
  ASSERT_EQ(saved.status, FileStatus::saved);
  EXPECT_EQ(fs::file_size(folder() / "empty.txt"), 0u);
}

// Sets the process's umask for one scope.
class ScopedUmask {
 public:
  // The umask belongs to the whole process, and the call returns the previous value, which the
  // destructor puts back.
  explicit ScopedUmask(mode_t mask) : before_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(before_); }
  // A copy would restore the old mask a second time, possibly in the middle of another scope.
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t before_;
};

// The expected modes are 0666 without the bits of the mask: 022 gives 0644, 077 gives 0600 and 002
// gives 0664. A single save and a chunked upload must agree on this.
TEST_F(FileReceiverTest, SavedFilesGetTheModeOfTheUsersUmaskAsDownloadsDo) {
  const std::vector<std::pair<mode_t, mode_t>> cases = {{022, 0644}, {077, 0600}, {002, 0664}};
  for (const bool refused : {false, true}) {
    refuseFlag = refused;  // the placeholder path moves the file over a file of its own
    for (const auto& [mask, expected] : cases) {
      SCOPED_TRACE(testing::Message() << "umask 0" << std::oct << mask
                                      << (refused ? ", without RENAME_NOREPLACE" : ""));
      const ScopedUmask umask(mask);
      const auto single = receiver.save("single.txt", bytes("x"));
      ASSERT_EQ(single.status, FileStatus::saved);
      ASSERT_EQ(receiver.receive(phone, first("ab", 3, "chunked.bin")).status,
                FileStatus::progress);
      const auto chunked = receiver.receive(phone, next(1, "c", true));
      ASSERT_EQ(chunked.status, FileStatus::saved);
      // Earlier rounds leave their files in the folder, so later ones get numbered names. The
      // returned names are used for that reason.
      for (const auto& name : {single.name, chunked.name}) {
        struct stat status {};
        ASSERT_EQ(::stat((folder() / name).c_str(), &status), 0) << name;
        // The mask drops the file type bits and keeps the permissions with the set-id and sticky
        // bits.
        EXPECT_EQ(status.st_mode & 07777, expected) << name;
      }
    }
  }
}

// The number " 2" needs two bytes. The ASCII name is already at 255, so it loses two letters and
// stays at 255. The accented one would reach 256, so it gives up one whole "é" and ends at 254.
TEST_F(FileReceiverTest, ANameAtTheFileSystemsLimitIsShortenedToTakeItsNumber) {
  const std::string ascii = std::string(251, 'a') + ".txt";  // 255 bytes
  std::string accented;                                      // 254 bytes: 125 × "é" + ".txt"
  for (int i = 0; i < 125; ++i) accented += "\u00E9";
  accented += ".txt";
  ASSERT_EQ(ascii.size(), 255u);
  ASSERT_EQ(accented.size(), 254u);
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "file system without RENAME_NOREPLACE" : "RENAME_NOREPLACE");
    refuseFlag = refused;
    for (const auto& name : {ascii, accented}) {
      fs::remove_all(folder());
      const auto once = receiver.save(name, bytes("one"));
      const auto twice = receiver.save(name, bytes("two"));
      ASSERT_EQ(once.status, FileStatus::saved) << once.error.message();
      ASSERT_EQ(twice.status, FileStatus::saved) << twice.error.message();
      EXPECT_EQ(once.name, name);
      EXPECT_LE(twice.name.size(), 255u);
      EXPECT_TRUE(twice.name.ends_with(" 2.txt")) << twice.name;
      // Cutting just the one surplus byte would leave half an "é".
      EXPECT_TRUE(utf8::isValid(twice.name)) << twice.name;
      EXPECT_EQ(contentOf(folder() / twice.name), "two");
      EXPECT_EQ(names().size(), 2u);
    }
  }
}

TEST_F(FileReceiverTest, NamesWithoutALastComponentAreDroppedUnwritten) {
  for (const std::string& name :
       std::vector<std::string>{"..", ".", "a/..", std::string("..\0x", 4)}) {
    EXPECT_EQ(receiver.save(name, bytes("x")).status, FileStatus::dropped);
  }
  // The name is judged before anything is made, so not even the folder appears.
  EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(FileReceiverTest, AFolderThatCannotBeMadeFailsWithItsReason) {
  // A plain file in the folder's place makes creation fail for any user, whereas root would get
  // past permission bits.
  std::ofstream(folder()) << "a file where the folder should be";
  const auto saved = receiver.save("a.txt", bytes("x"));
  EXPECT_EQ(saved.status, FileStatus::failed);
  EXPECT_TRUE(saved.error);
  EXPECT_EQ(receiver.receive(phone, first("x", 1)).status, FileStatus::cannotCreate);
}

TEST_F(FileReceiverTest, ChunksAddUpToTheFileUnderAFreeName) {
  // The comma makes the folder first and then yields the path. The temporary stream closes at the
  // end of the statement, so the text is on disk before the upload starts.
  std::ofstream((fs::create_directories(folder()), folder() / "big.bin")) << "older";
  auto step = receiver.receive(phone, first("abc", 8));
  EXPECT_EQ(step.status, FileStatus::progress);
  // The count is the running total of the upload, not the size of this chunk: 3, then 6, and 8
  // with the last one.
  EXPECT_EQ(step.received, 3);
  EXPECT_EQ(temporaryFiles().size(), 1u);
  step = receiver.receive(phone, next(1, "def"));
  EXPECT_EQ(step.received, 6);
  step = receiver.receive(phone, next(2, "gh", true));
  EXPECT_EQ(step.status, FileStatus::saved);
  EXPECT_EQ(step.name, "big 2.bin");
  EXPECT_EQ(contentOf(folder() / "big 2.bin"), "abcdefgh");
  EXPECT_EQ(contentOf(folder() / "big.bin"), "older");
  EXPECT_TRUE(temporaryFiles().empty());
  // The upload is over: a further chunk does not continue anything.
  EXPECT_EQ(receiver.receive(phone, next(3, "i")).status, FileStatus::interrupted);
}

// The chunks come from a function because their bytes are stored in the fixture, which does not
// exist until the test runs.
struct BrokenUpload {
  const char* name;
  std::function<std::vector<UploadChunk>(FileReceiverTest&)> chunks;
  FileStatus ending;
};

// The size is checked in both directions: 3 + 3 = 6 bytes pass an announced 5 at once, while 6 of
// 9 fail only because the chunk is marked as last. The name ".." ends with the same status
// although its three bytes match the announced size.
TEST_F(FileReceiverTest, EveryFailureEndsTheUploadAndDeletesItsTemporaryFile) {
  const std::vector<BrokenUpload> cases = {
      {"chunk 2 when 1 was due",
       [](auto& t) {
         return std::vector{t.first("abc", 9), t.next(2, "def")};
       },
       FileStatus::interrupted},
      {"another upload's id",
       [](auto& t) {
         return std::vector{t.first("abc", 9), t.next(1, "def", false, "other")};
       },
       FileStatus::interrupted},
      {"more bytes than announced",
       [](auto& t) {
         return std::vector{t.first("abc", 5), t.next(1, "def")};
       },
       FileStatus::sizeMismatch},
      {"a short last chunk",
       [](auto& t) {
         return std::vector{t.first("abc", 9), t.next(1, "def", true)};
       },
       FileStatus::sizeMismatch},
      {"a name without a last component",
       [](auto& t) { return std::vector{t.first("abc", 3, "..", true)}; },
       FileStatus::sizeMismatch},
  };
  for (const auto& c : cases) {
    // Only the result of the last chunk is kept for the comparison.
    FileResult step{FileStatus::progress};
    for (const auto& chunk : c.chunks(*this)) step = receiver.receive(phone, chunk);
    EXPECT_EQ(step.status, c.ending) << c.name;
    EXPECT_TRUE(temporaryFiles().empty()) << c.name;
    // The failed upload must leave no state behind, so a later chunk finds nothing to continue.
    EXPECT_EQ(receiver.receive(phone, next(2, "x")).status, FileStatus::interrupted) << c.name;
    EXPECT_TRUE(names().empty()) << c.name;
  }
}

TEST_F(FileReceiverTest, ChunkZeroRestartsAndDiscardTakesTheTemporaryFile) {
  receiver.receive(phone, first("stale", 10));
  const auto old = temporaryFiles();
  ASSERT_EQ(old.size(), 1u);
  EXPECT_EQ(receiver.receive(phone, first("new", 6)).status, FileStatus::progress);
  const auto restarted = temporaryFiles();
  ASSERT_EQ(restarted.size(), 1u);
  // A restart writes to a new temporary file instead of emptying the old one.
  EXPECT_NE(restarted, old);
  // The bytes can be read right after the chunk, before the upload is complete.
  EXPECT_EQ(contentOf(folder() / restarted.front()), "new");

  // Another phone's upload is its own.
  const auto other = *Uuid::parse("99999999-2222-4333-8444-555555555555");
  // This uses the same upload id as the first phone, so it is the phone that keeps the two uploads
  // apart.
  receiver.receive(other, first("x", 5));
  EXPECT_EQ(temporaryFiles().size(), 2u);
  receiver.discard(phone);
  EXPECT_EQ(temporaryFiles().size(), 1u);
  EXPECT_EQ(receiver.receive(other, next(1, "yzuv", true)).status, FileStatus::saved);
}

// The free space must be greater than the size plus the margin: exactly that sum is refused, and
// one byte more is enough. The upper size limit itself is still allowed.
TEST_F(FileReceiverTest, AStartNeedsANameASizeInRangeAndRoomForItWithTheMargin) {
  constexpr std::uint64_t kSize = 1'000;
  const std::vector<std::tuple<const char*, std::optional<std::string>, std::optional<std::int64_t>,
                               std::optional<std::uint64_t>, FileStatus>>
      cases = {
          {"no name", std::nullopt, kSize, std::nullopt, FileStatus::invalidStart},
          {"no size", "a", std::nullopt, std::nullopt, FileStatus::invalidStart},
          {"size 0", "a", 0, std::nullopt, FileStatus::invalidStart},
          {"size above 50 GiB", "a", FileReceiver::kMaxUploadSize + 1, std::nullopt,
           FileStatus::invalidStart},
          {"volume not answering", "a", kSize, std::uint64_t{0}, FileStatus::noSpace},
          {"exactly the margin more", "a", kSize, kSize + FileReceiver::kFreeSpaceMargin,
           FileStatus::noSpace},
          {"one byte more", "a", kSize, kSize + FileReceiver::kFreeSpaceMargin + 1,
           FileStatus::progress},
          {"50 GiB with room", "a", FileReceiver::kMaxUploadSize,
           FileReceiver::kMaxUploadSize + FileReceiver::kFreeSpaceMargin + 1, FileStatus::progress},
      };
  // The two cases that succeed come last. The second starts while the first is still open and
  // replaces it, so the count of temporary files stays at one.
  for (const auto& [name, fileName, size, available, expected] : cases) {
    downloads.setAvailableBytes(available);
    UploadChunk chunk = first("x", 1);
    chunk.name = fileName;
    chunk.size = size;
    EXPECT_EQ(receiver.receive(phone, chunk).status, expected) << name;
    EXPECT_EQ(temporaryFiles().size(), expected == FileStatus::progress ? 1u : 0u) << name;
  }
}

TEST_F(FileReceiverTest, AStartRemovesOnlyOldTemporaryFilesNobodyOwns) {
  fs::create_directories(folder());
  // Ages are measured from the manual clock, not the real time. A file is written only if it is
  // missing, because opening an existing one would empty it, and the live upload is aged through
  // here too.
  const auto age = [&](const std::string& name, std::chrono::minutes minutes) {
    if (!fs::exists(folder() / name)) std::ofstream(folder() / name) << "left";
    const auto when = clock.wallNow() - minutes;
    const timespec times[2] = {{std::chrono::system_clock::to_time_t(when), 0},
                               {std::chrono::system_clock::to_time_t(when), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder() / name).c_str(), times, 0), 0);
  };
  const std::string crashed = ".tovrane-upload-A.part";
  const std::string recent = ".tovrane-upload-B.part";
  // The two ages lie just either side of an hour, 61 and 59 minutes. The files below are far older
  // but match only one of the prefix and the suffix, so they must stay.
  age(crashed, 61min);
  age(recent, 59min);
  age("old.part", 600min);
  age(".tovrane-upload-C.txt", 600min);

  // Starting an upload also runs the clean-up, with no separate call.
  receiver.receive(phone, first("x", 5));
  auto live = temporaryFiles();
  // Leaves just the name of the new upload's own file.
  std::erase(live, recent);
  EXPECT_EQ(names().size(), 4u);  // the crashed one went, the new one came
  EXPECT_FALSE(fs::exists(folder() / crashed));

  // The live upload's own file survives later clean-ups however old it gets.
  clock.setWall(clock.wallNow() + 3h);
  ASSERT_EQ(live.size(), 1u);
  age(live.front(), 120min);
  // The recent file is now 59 + 180 minutes old and goes. The live one is two hours old, past the
  // limit as well, and stays because an open upload owns it.
  receiver.removeStaleTemporaryFiles();
  EXPECT_TRUE(fs::exists(folder() / live.front()));
  EXPECT_FALSE(fs::exists(folder() / recent));
  EXPECT_TRUE(fs::exists(folder() / "old.part"));
  EXPECT_TRUE(fs::exists(folder() / ".tovrane-upload-C.txt"));
  // The upload can still be finished after the clean-up: 1 + 4 bytes make the announced 5.
  EXPECT_EQ(receiver.receive(phone, next(1, "abcd", true)).status, FileStatus::saved);
}

}  // namespace
}  // namespace tovrane
