// A phone's photo through the real program: on the X clipboard as PNG and pasted with Ctrl+V,
// refused while another is on its way, and kept out of a password field.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/base64.h"
#include "control/image_transcoder.h"
#include "integration/input/x_event_recorder.h"
#include "integration/windows/fixture_windows.h"
#include "platform/linux/file_secret_store.h"
#include "support/greeted_phone.h"
#include "support/run_program.h"
#include "support/running_app.h"
#include "support/seeded_device.h"
#include "support/spawned_process.h"
#include "support/test_phone.h"

namespace tovrane::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A reply repeats the ID of the request it answers, so two distinct IDs let a test tell which
// photo a reply belongs to.
constexpr const char* kFirst = "6F9619FF-8B86-4011-B42D-00C04FC964FF";
constexpr const char* kSecond = "0C3A1E52-7D4B-4E8A-9F61-2B5C8D7E6A40";
constexpr unsigned kKeycodeV = 55;  // evdev KEY_V + 8

// A JPEG photo of the size, with some detail so it is not trivially small.
std::string photo(int width, int height) {
  RgbaImage image{width, height, {}};
  // Four bytes a pixel, as RGBA. The width is widened first, so the product is computed as
  // std::size_t and not as int.
  image.pixels.reserve(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The casts keep only the low eight bits, so the colours wrap and form repeating ramps: x =
      // 36 gives red 252 and x = 37 gives 259, stored as 3. Alpha stays opaque.
      image.pixels.insert(image.pixels.end(),
                          {static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 5),
                           static_cast<std::uint8_t>(x ^ y), 255});
    }
  }
  return base64Encode(*image_transcoder::encode(image, "jpeg"));
}

json clipboardImage(const char* requestID, const std::string& data) {
  return {{"type", "clipboardImage"}, {"requestID", requestID}, {"format", "jpeg"}, {"data", data}};
}

// What the CLIPBOARD selection holds as the target, read by xclip.
ProgramResult readClipboard(const char* target) {
  return runProgram({"xclip", "-selection", "clipboard", "-t", target, "-o"}, 10s);
}

// The width and height in a PNG file's header; none for anything else.
std::optional<std::pair<std::uint32_t, std::uint32_t>> pngSize(const std::string& file) {
  // The 24 bytes are the 8-byte signature, the header chunk's length and type (4 each), then width
  // and height (4 each). Checking the size first keeps the reads below, up to index 23, inside the
  // string.
  if (file.size() < 24 || file.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return std::nullopt;
  // PNG stores numbers with the high byte first. Going through unsigned char prevents sign
  // extension, which would fill the upper bits for bytes from 0x80 on: width 640 is 00 00 02 80,
  // read as 2 * 256 + 128.
  const auto at = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(file[i])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(file[i + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(file[i + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(file[i + 3]));
  };
  return std::pair{at(16), at(20)};
}

class PhotoInsertion : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs the X desktop of scripts/test";
    // The paired device and the settings are written before the program starts, and the phone
    // connects only once the program listens.
    FileSecretStore secrets(appSecretsFolder(home_.path()));
    device_ = seedPairedDevice(secrets);
    // Nothing leaves the machine: no P2P route, no STUN servers.
    writeAppSettings(home_.path(), {{"p2pEnabled", false}, {"stunServers", json::array()}});
    app_ = std::make_unique<RunningApp>(home_.path());
    ASSERT_TRUE(app_->waitUntilListening()) << testing::PrintToString(app_->lines());
    std::string error;
    phone_ = greetedPhone(kAppPort, device_, &error);
    ASSERT_NE(phone_, nullptr) << error;
  }

  // GoogleTest calls this even when SetUp skipped or failed halfway, so either pointer can still
  // be null. The phone closes before the program is stopped.
  void TearDown() override {
    if (phone_) phone_->close();
    if (app_) {
      EXPECT_TRUE(app_->stop());
    }
  }

  // Returns a value, so it has to use EXPECT: the ASSERT macros work only in functions returning
  // void. Each call waits for one more reply, which lets a test read two in turn.
  json result() {
    const auto reply = phone_->waitForType("imageResult", 20s);
    EXPECT_TRUE(reply.has_value()) << "no imageResult";
    return reply.value_or(json::object());
  }

  // Members are destroyed in reverse order, so the home folder outlasts the program that was given
  // its path.
  SeededHome home_;
  SeededDevice device_;
  std::unique_ptr<RunningApp> app_;
  std::unique_ptr<TestPhone> phone_;
};

TEST_F(PhotoInsertion, APhotoLandsOnTheClipboardAsPngAndIsPastedWithControlV) {
  // The recorder is the application in front, with the keyboard.
  XEventRecorder recorder(XEventRecorder::Placement::activeWindow);
  ASSERT_TRUE(phone_->sendCommand(clipboardImage(kFirst, photo(640, 480))));
  const json reply = result();
  EXPECT_EQ(reply["requestID"], kFirst);
  EXPECT_EQ(reply["success"], true) << reply.dump();
  EXPECT_EQ(reply["message"], "");

  // Control can show up as a press of its own, so the last press is the one checked. X reports the
  // modifiers held just before an event, so the Control bit here means Control went down before V.
  std::vector<SeenEvent> presses = recorder.collectKeyPresses(1);
  ASSERT_FALSE(presses.empty());
  EXPECT_EQ(presses.back().keycode, kKeycodeV);
  EXPECT_NE(presses.back().state & kControlMask, 0u);

  // TARGETS asks the selection's owner which formats it offers; the second read then fetches the
  // PNG itself.
  const ProgramResult targets = readClipboard("TARGETS");
  EXPECT_NE(targets.output.find("image/png"), std::string::npos) << targets.output;
  const ProgramResult png = readClipboard("image/png");
  ASSERT_EQ(png.exitCode, 0);
  EXPECT_EQ(pngSize(png.output), (std::pair<std::uint32_t, std::uint32_t>{640, 480}));
}

TEST_F(PhotoInsertion, ASecondPhotoWhileTheFirstIsOnItsWayIsBusy) {
  XEventRecorder recorder(XEventRecorder::Placement::activeWindow);
  // 2048 x 1536 is about 12.6 MB of raw pixels, so that the first photo is still being handled
  // when the second request arrives.
  const std::string data = photo(2048, 1536);
  ASSERT_TRUE(phone_->sendCommand(clipboardImage(kFirst, data)));
  ASSERT_TRUE(phone_->sendCommand(clipboardImage(kSecond, data)));
  // The refusal overtakes the first photo's result, so the replies come in the opposite order to
  // the requests.
  const json busy = result();
  EXPECT_EQ(busy, (json{{"type", "imageResult"},
                        {"requestID", kSecond},
                        {"success", false},
                        {"message", "A photo is already being sent."},
                        {"messageCode", "photo.busy"},
                        {"messageArguments", json::array()}}));
  const json first = result();
  EXPECT_EQ(first["requestID"], kFirst);
  EXPECT_EQ(first["success"], true) << first.dump();
}

TEST_F(PhotoInsertion, APasswordFieldGetsNoPhotoAndTheClipboardKeepsItsText) {
  // xclip owns the clipboard with a text until the test ends.
  const auto text = home_.path() / "earlier.txt";
  // The temporary stream closes at the end of this statement, so the text is on disk before xclip
  // opens the file.
  std::ofstream(text) << "earlier";
  // With -quiet xclip stays in the foreground, so the spawned process is itself the selection's
  // owner.
  SpawnedProcess owner(
      {"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-i", text.string()});
  // Taking ownership happens in another process, so this polls up to 100 times with 50 ms pauses;
  // the assertion after the loop decides.
  for (int i = 0; i < 100 && readClipboard("UTF8_STRING").output != "earlier"; ++i) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(readClipboard("UTF8_STRING").output, "earlier");
  SpawnedProcess fields({"/usr/bin/python3", windowFixture("focus_fields_window.py"), "password"});
  // The photo must not be sent before the password field has the focus, or the refusal would not
  // be tested.
  ASSERT_TRUE(fields.waitForLine("focused password", 15s)) << "the GTK window took no focus";

  ASSERT_TRUE(phone_->sendCommand(clipboardImage(kFirst, photo(64, 48))));
  const json reply = result();
  EXPECT_EQ(reply["requestID"], kFirst);
  EXPECT_EQ(reply["success"], false);
  EXPECT_EQ(reply["messageCode"], "photo.secure") << reply.dump();
  EXPECT_EQ(readClipboard("UTF8_STRING").output, "earlier");
}

}  // namespace
}  // namespace tovrane::test
