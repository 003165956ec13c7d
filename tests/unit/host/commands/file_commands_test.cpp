// "file" and "fileChunk" through the host on fakes, into a Downloads folder in a temporary
// directory: the replies and their notices, the index rule that keeps the transfer cooldown whole,
// and a departed phone's upload.
#include "host/commands/file_commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/base64.h"
#include "support/test_dirs.h"
#include "unit/host/gate_fixture.h"

namespace tovrane::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Shared by firstChunk() and the closing chunk built by hand, so both belong to the same upload.
constexpr const char* kUpload = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";

class FileCommandsTest : public GateFixture {
 protected:
  void SetUp() override {
    // Must come first, since the phone is authenticated against the host the base fixture
    // provides.
    GateFixture::SetUp();
    downloads.setLocation(folder.path());
    phone = authenticatedPhone();
  }

  // Returns what was added to the connection by this one message, so earlier answers need no
  // clearing.
  std::vector<json> replies(const json& message) {
    const std::size_t mark = phone.connection->sentMessages().size();
    send(phone, message);
    return repliesSince(*phone.connection, mark);
  }

  // The index is a json value so that 0.5 and false can be sent too. The stated size of 6 is twice
  // the default data, which keeps the upload open after this chunk.
  json firstChunk(const json& index, std::string_view data = "abc") const {
    return {{"type", "fileChunk"},        {"id", kUpload},    {"index", index},
            {"data", base64Encode(data)}, {"name", "up.bin"}, {"size", 6}};
  }

  // Counts unfinished uploads by the prefix of their file names; a saved file does not have it.
  std::size_t temporaryFiles() const {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
      count += entry.path().filename().string().starts_with(".tovrane-upload-") ? 1 : 0;
    }
    return count;
  }

  TempDir folder;
  Phone phone;
};

TEST_F(FileCommandsTest, ASingleFileIsAnsweredWithItsNoticeOrNotAtAll) {
  // Becomes 13,333,336 Base64 characters, and the line must still get through to be answered with
  // "file.invalid".
  const std::string tooLarge = base64Encode(std::string(10'000'001, 'x'));
  // Of a path just the last part is used, the name ".." gets no answer, and "aGVsbG8" is refused
  // for its missing "=" padding.
  const std::vector<std::pair<json, std::vector<json>>> cases = {
      {{{"type", "file"}, {"name", "a/b/c.txt"}, {"data", base64Encode("hello")}},
       {{{"type", "activity"},
         {"message", "Mentve a Mac Letöltések mappájába: c.txt"},
         {"messageCode", "file.saved"},
         {"messageArguments", {"c.txt"}}}}},
      {{{"type", "file"}, {"name", ".."}, {"data", base64Encode("hello")}}, {}},
      {{{"type", "file"}, {"name", "x.bin"}, {"data", "aGVsbG8"}},
       {{{"type", "error"},
         {"message", "A fájl túl nagy vagy érvénytelen."},
         {"messageCode", "file.invalid"},
         {"messageArguments", json::array()}}}},
      {{{"type", "file"}, {"name", "x.bin"}, {"data", tooLarge}},
       {{{"type", "error"},
         {"message", "A fájl túl nagy vagy érvénytelen."},
         {"messageCode", "file.invalid"},
         {"messageArguments", json::array()}}}},
  };
  for (const auto& [command, expected] : cases) {
    EXPECT_EQ(replies(command), expected) << command["name"];
    // Lets the cooldown pass, otherwise the next row would be refused for being too early.
    advanceSeconds(10);
  }
  EXPECT_EQ(fs::file_size(folder / "c.txt"), 5u);
  EXPECT_FALSE(fs::exists(folder / "x.bin"));
}

TEST_F(FileCommandsTest, AFailedSaveCarriesTheSystemsReason) {
  downloads.setLocation(folder / "taken");
  // The temporary stream closes at the end of this statement, so a regular file stands where the
  // folder should be before the command runs.
  std::ofstream(folder / "taken") << "a file, not a folder";
  const auto answer = replies({{"type", "file"}, {"name", "a.txt"}, {"data", ""}});
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0]["type"], "error");
  // Only the beginning is compared, because the reason after it comes from the system.
  EXPECT_TRUE(answer[0]["message"].get<std::string>().starts_with("A fájl nem menthető: "));
  EXPECT_EQ(answer[0]["messageCode"], "file.failed");
  EXPECT_EQ(answer[0]["messageArguments"].size(), 1u);
}

TEST_F(FileCommandsTest, OnlyTheIntegerZeroStartsAnUpload) {
  // A fractional or Boolean index starts nothing, so it spends no cooldown: a real start follows
  // at once.
  for (const json& index : {json(0.5), json(false)}) {
    SCOPED_TRACE(index.dump());
    const auto refused = replies(firstChunk(index));
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0], (json{{"type", "error"}, {"message", "A fájl érvénytelen."}}));
    EXPECT_EQ(temporaryFiles(), 0u);
    // The 3 received bytes are the decoded "abc", not its four Base64 characters.
    EXPECT_EQ(replies(firstChunk(0)),
              (std::vector<json>{{{"type", "fileProgress"}, {"id", kUpload}, {"received", 3}}}));
    // An invalid chunk also ends the upload that runs.
    replies(firstChunk(0.5));
    EXPECT_EQ(temporaryFiles(), 0u);
    // The real start above spent the cooldown, and the next round needs to start an upload again.
    advanceSeconds(10);
  }
}

// The second chunk names no file and no size; both come from the first. Being marked as last, it
// is answered with the saved notice instead of progress.
TEST_F(FileCommandsTest, ChunksEndInTheSavedFile) {
  replies(firstChunk(0, "abc"));
  const auto answer = replies({{"type", "fileChunk"},
                               {"id", kUpload},
                               {"index", 1},
                               {"data", base64Encode("def")},
                               {"last", true}});
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0]["messageCode"], "file.saved");
  EXPECT_EQ(answer[0]["messageArguments"], json({"up.bin"}));
  // Three bytes from each chunk, which is the size the first one stated.
  EXPECT_EQ(fs::file_size(folder / "up.bin"), 6u);
}

TEST_F(FileCommandsTest, APhoneThatLeavesTakesItsTemporaryFileAlong) {
  replies(firstChunk(0));
  // Makes sure there was a temporary file, otherwise the zero below would prove nothing.
  ASSERT_EQ(temporaryFiles(), 1u);
  phone.connection->cancel();
  runUntilIdle();
  EXPECT_EQ(temporaryFiles(), 0u);
}

}  // namespace
}  // namespace tovrane::test
