// Files from a phone through the real program into the Downloads folder that user-dirs.dirs of a
// temporary home names, compared with sha256sum: chunked uploads and their failures, single files
// and their names, a phone that leaves mid-upload, and a Downloads volume too small for the
// safety margin (a tmpfs in a private mount namespace).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/base64.h"
#include "platform/linux/file_secret_store.h"
#include "support/greeted_phone.h"
#include "support/run_program.h"
#include "support/running_app.h"
#include "support/seeded_device.h"
#include "support/test_dirs.h"
#include "support/test_phone.h"

namespace tovrane::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr auto kReplyTimeout = 20s;
constexpr const char* kUpload = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";
constexpr const char* kSavedPrefix = "Mentve a Mac Letöltések mappájába: ";

std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string data(size, '\0');
  for (auto& byte : data) byte = static_cast<char>(generator());
  return data;
}

std::string sha256Of(const fs::path& file) {
  const auto result = runProgram({"sha256sum", file.string()}, 30s);
  return result.exitCode == 0 ? result.output.substr(0, 64) : "sha256sum failed: " + result.output;
}

json chunk(int index, std::string_view data, bool last = false) {
  return {{"type", "fileChunk"},
          {"id", kUpload},
          {"index", index},
          {"data", base64Encode(data)},
          {"last", last}};
}

json firstChunk(std::string_view data, std::int64_t size, const std::string& name,
                bool last = false) {
  json message = chunk(0, data, last);
  message["name"] = name;
  message["size"] = size;
  return message;
}

json errorReply(std::string_view text) { return {{"type", "error"}, {"message", text}}; }

class FileUploadEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs the X desktop of scripts/test";
    const auto environment = appHomeEnvironment(home_.path());
    FileSecretStore secrets(fs::path(environment.at("XDG_DATA_HOME")) / "tovrane" / "secure");
    device_ = seedPairedDevice(secrets);
    // xdg-user-dir falls back to $HOME rather than ~/Downloads, so the folder is named here and
    // this file is the oracle.
    const fs::path config = environment.at("XDG_CONFIG_HOME");
    fs::create_directories(config);
    std::ofstream(config / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Letöltések\"\n";
  }

  fs::path downloads() const { return home_.path() / "Letöltések"; }

  void start(std::vector<std::string> launcher = {}) {
    app_ = std::make_unique<RunningApp>(
        home_.path(), std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", "disabled:"}},
        std::move(launcher));
    ASSERT_TRUE(app_->waitUntilListening()) << testing::PrintToString(app_->lines());
  }

  // A phone in a new session: each has its own transfer cooldown.
  std::unique_ptr<TestPhone> phone() { return greetedPhone(kAppPort, device_); }

  // The next answer to a command, skipping what the host pushes by itself.
  static std::optional<json> reply(TestPhone& phone) {
    for (;;) {
      const auto message = phone.readMessage(kReplyTimeout);
      if (!message) return std::nullopt;
      if (!message->json) continue;
      const auto type = message->json->value("type", "");
      if (type == "fileProgress" || type == "activity" || type == "error" || type == "pong") {
        return message->json;
      }
    }
  }

  static std::optional<json> send(TestPhone& phone, const json& message) {
    if (!phone.sendCommand(message, kReplyTimeout)) return std::nullopt;
    return reply(phone);
  }

  std::vector<std::string> temporaryFiles() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(downloads())) {
      const auto name = entry.path().filename().string();
      if (name.starts_with(".tovrane-upload-") && name.ends_with(".part")) found.push_back(name);
    }
    return found;
  }

  // The sent bytes' digest, from a copy outside Downloads.
  std::string sha256OfBytes(const std::string& data) {
    const auto file = scratch_ / "sent";
    std::ofstream(file, std::ios::binary) << data;
    return sha256Of(file);
  }

  TempDir home_;
  TempDir scratch_;
  SeededDevice device_;
  std::unique_ptr<RunningApp> app_;
};

TEST_F(FileUploadEndToEnd, ChunksAddUpToTheFileAndEveryFailureLeavesNothing) {
  ASSERT_NO_FATAL_FAILURE(start());
  // Three chunks, the first two answered with the running total.
  const std::string data = randomBytes(700'000, 1);
  auto uploader = phone();
  ASSERT_TRUE(uploader);
  EXPECT_EQ(send(*uploader, firstChunk(data.substr(0, 300'000), 700'000, "kép.bin")),
            (json{{"type", "fileProgress"}, {"id", kUpload}, {"received", 300'000}}));
  EXPECT_EQ(send(*uploader, chunk(1, data.substr(300'000, 300'000))),
            (json{{"type", "fileProgress"}, {"id", kUpload}, {"received", 600'000}}));
  const auto saved = send(*uploader, chunk(2, data.substr(600'000), true));
  ASSERT_TRUE(saved);
  EXPECT_EQ((*saved)["type"], "activity");
  EXPECT_EQ((*saved)["message"], std::string(kSavedPrefix) + "kép.bin");
  EXPECT_EQ((*saved)["messageCode"], "file.saved");
  EXPECT_EQ(sha256Of(downloads() / "kép.bin"), sha256OfBytes(data));

  struct Broken {
    const char* name;
    std::vector<json> chunks;  // after a first chunk of 3 of 9 bytes
    std::string ending;
  };
  const std::vector<Broken> cases = {
      {"chunk 2 when 1 was due", {chunk(2, "def")}, "A fájlküldés megszakadt, próbáld újra."},
      {"more bytes than announced", {chunk(1, "defghijkl")}, "A fájl mérete nem egyezik."},
      {"a short last chunk", {chunk(1, "def", true)}, "A fájl mérete nem egyezik."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto broken = phone();
    ASSERT_TRUE(broken);
    ASSERT_EQ((*send(*broken, firstChunk("abc", 9, "broken.bin")))["type"], "fileProgress");
    EXPECT_EQ(temporaryFiles().size(), 1u);
    for (const auto& next : c.chunks) EXPECT_EQ(send(*broken, next), errorReply(c.ending));
    EXPECT_TRUE(temporaryFiles().empty());
    // Nothing continues a failed upload.
    EXPECT_EQ(send(*broken, chunk(1, "def")), errorReply("A fájlküldés megszakadt, próbáld újra."));
  }
  EXPECT_FALSE(fs::exists(downloads() / "broken.bin"));

  // A phone that leaves mid-upload takes its temporary file along.
  auto leaving = phone();
  ASSERT_TRUE(leaving);
  ASSERT_EQ((*send(*leaving, firstChunk("abc", 9, "left.bin")))["type"], "fileProgress");
  ASSERT_EQ(temporaryFiles().size(), 1u);
  leaving->close();
  const auto deadline = std::chrono::steady_clock::now() + kReplyTimeout;
  while (!temporaryFiles().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(temporaryFiles().empty());
  EXPECT_TRUE(app_->stop());
}

TEST_F(FileUploadEndToEnd, ChunkZeroStartsAgainAfterTheCooldown) {
  ASSERT_NO_FATAL_FAILURE(start());
  auto uploader = phone();
  ASSERT_TRUE(uploader);
  ASSERT_EQ((*send(*uploader, firstChunk("old", 6, "again.bin")))["type"], "fileProgress");
  // A new start waits out the phone's transfer cooldown, then replaces the running upload.
  EXPECT_EQ((*send(*uploader, firstChunk("new", 6, "again.bin")))["messageCode"], "file.cooldown");
  std::this_thread::sleep_for(10s);
  const std::string data = randomBytes(600'000, 2);
  ASSERT_EQ((*send(*uploader, firstChunk(data.substr(0, 100'000), 600'000, "again.bin")))["type"],
            "fileProgress");
  EXPECT_EQ(temporaryFiles().size(), 1u);
  const auto saved = send(*uploader, chunk(1, data.substr(100'000), true));
  ASSERT_TRUE(saved);
  EXPECT_EQ((*saved)["message"], std::string(kSavedPrefix) + "again.bin");
  EXPECT_EQ(sha256Of(downloads() / "again.bin"), sha256OfBytes(data));
  EXPECT_TRUE(temporaryFiles().empty());
  EXPECT_TRUE(app_->stop());
}

TEST_F(FileUploadEndToEnd, SingleFilesTakeTheLastComponentAndAFreeName) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string data = randomBytes(1'000'000, 3);
  struct Sent {
    std::string name;
    std::string expected;  // the file name in the reply
  };
  for (const Sent& sent : {Sent{"report.pdf", "report.pdf"}, Sent{"report.pdf", "report 2.pdf"},
                           Sent{"a/b/c.txt", "c.txt"}}) {
    auto sender = phone();
    ASSERT_TRUE(sender);
    const auto saved =
        send(*sender, {{"type", "file"}, {"name", sent.name}, {"data", base64Encode(data)}});
    ASSERT_TRUE(saved);
    EXPECT_EQ((*saved)["message"], std::string(kSavedPrefix) + sent.expected);
    EXPECT_EQ((*saved)["messageArguments"], json({sent.expected}));
    EXPECT_EQ(sha256Of(downloads() / sent.expected), sha256OfBytes(data));
  }

  // 10,000,001 bytes are one too many.
  auto large = phone();
  ASSERT_TRUE(large);
  const auto refused = send(*large, {{"type", "file"},
                                     {"name", "large.bin"},
                                     {"data", base64Encode(randomBytes(10'000'001, 4))}});
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)["message"], "A fájl túl nagy vagy érvénytelen.");
  EXPECT_EQ((*refused)["messageCode"], "file.invalid");

  // ".." writes nothing and answers nothing: the next answer is the ping's.
  auto dotted = phone();
  ASSERT_TRUE(dotted);
  ASSERT_TRUE(dotted->sendCommand({{"type", "file"}, {"name", ".."}, {"data", "AAAA"}}));
  EXPECT_EQ((*send(*dotted, {{"type", "ping"}}))["type"], "pong");

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(downloads())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"c.txt", "report 2.pdf", "report.pdf"}));
  EXPECT_TRUE(app_->stop());
}

TEST_F(FileUploadEndToEnd, ASmallDownloadsVolumeRefusesAnUpload) {
  if (geteuid() != 0) GTEST_SKIP() << "a tmpfs in a private mount namespace needs root";
  fs::create_directories(downloads());
  // The program sees Downloads on a 64 MB tmpfs: less than the 200 MB margin, whatever the size.
  ASSERT_NO_FATAL_FAILURE(
      start({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
             "mount -t tmpfs -o size=64m tovrane-downloads \"$0\" && exec \"$@\"",
             downloads().string()}));
  auto uploader = phone();
  ASSERT_TRUE(uploader);
  EXPECT_EQ(send(*uploader, firstChunk("abc", 3, "small.bin", true)),
            errorReply("Nincs elég szabad hely a Macen."));
  // A single file has no such check and lands on the tmpfs, not in the folder under it.
  auto sender = phone();
  ASSERT_TRUE(sender);
  EXPECT_EQ((*send(*sender, {{"type", "file"}, {"name", "a.txt"}, {"data", "AAAA"}}))["type"],
            "activity");
  EXPECT_FALSE(fs::exists(downloads() / "a.txt"));
  EXPECT_TRUE(app_->stop());
}

}  // namespace
}  // namespace tovrane::test
