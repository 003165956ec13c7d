// Services that hang stall nothing else in the real program: with a stopped media player
// (SIGSTOP) beside a healthy one, "media" reaches the healthy one; with the sound server stopped
// for 8 s, the volume commands still answer; and all the while a second phone's pointer moves come
// back far inside the 2 s and 1 s waits on those services (a hang check, not a measure).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/file_secret_store.h"
#include "support/greeted_phone.h"
#include "support/mpris_player.h"
#include "support/pointer_mover.h"
#include "support/private_sound_server.h"
#include "support/private_system_bus.h"
#include "support/running_app.h"
#include "support/seeded_device.h"
#include "support/test_dirs.h"
#include "support/test_phone.h"

namespace tovrane::test {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Far above a round trip on a loaded machine, far below the services' waits (2 s per player
// call, 1 s per sound-server request) that the main queue would otherwise sit through.
constexpr auto kHangCheck = 500ms;
constexpr auto kReplyTimeout = 10s;

class StuckServicesEndToEnd : public ::testing::Test {
 protected:
  static constexpr const char* kWidget = "A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D";

  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs the X desktop of scripts/test";
    ASSERT_TRUE(session_.started());
    ASSERT_TRUE(sound_.started());
    FileSecretStore secrets(appSecretsFolder(home_.path()));
    commander_ = seedPairedDevice(secrets, "7C1E0A93-5D2B-4F68-A1C4-000000000001", "Parancsoló");
    mover_ = seedPairedDevice(secrets, "7C1E0A93-5D2B-4F68-A1C4-000000000002", "Mozgató");
    // Nothing leaves the machine: no P2P route, no STUN servers.
    writeAppSettings(home_.path(),
                     {{"p2pEnabled", false}, {"stunServers", nlohmann::json::array()}});
  }
  void TearDown() override {
    if (app_) {
      EXPECT_TRUE(app_->stop());
    }
  }

  void start() {
    app_ = std::make_unique<RunningApp>(
        home_.path(),
        std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", session_.address()},
                                           {"PULSE_SERVER", sound_.address()}});
    ASSERT_TRUE(app_->waitUntilListening()) << testing::PrintToString(app_->lines());
    std::string error;
    phone_ = greetedPhone(kAppPort, commander_, &error);
    ASSERT_TRUE(phone_) << error;
  }

  std::unique_ptr<PointerMover> moving() {
    std::string error;
    auto phone = greetedPhone(kAppPort, mover_, &error);
    EXPECT_TRUE(phone) << error;
    return phone ? std::make_unique<PointerMover>(std::move(phone)) : nullptr;
  }

  // The command's reply of this type: the one that echoes the widget id (the 2 s volume push
  // echoes none).
  std::optional<json> ask(json command, std::string_view type) {
    command["widgetRequestID"] = kWidget;
    if (!phone_->sendCommand(command)) return std::nullopt;
    const auto end = Clock::now() + kReplyTimeout;
    while (Clock::now() < end) {
      const auto reply = phone_->waitForType(type, kReplyTimeout);
      if (!reply) return std::nullopt;
      if (reply->value("widgetRequestID", "") == kWidget) return reply;
    }
    return std::nullopt;
  }

  static void expectSteady(PointerMover& mover) {
    ASSERT_TRUE(mover.stop()) << "a \"cursor\" reply did not come";
    const auto roundTrips = mover.takeRoundTrips();
    ASSERT_FALSE(roundTrips.empty());
    const auto longest = *std::max_element(roundTrips.begin(), roundTrips.end());
    EXPECT_LT(longest, kHangCheck)
        << "a pointer move waited "
        << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms";
  }

  TempDir home_;
  TempDir media_;
  PrivateSystemBus session_{"DBUS_SESSION_BUS_ADDRESS"};
  PrivateSoundServer sound_;
  SeededDevice commander_;
  SeededDevice mover_;
  std::unique_ptr<RunningApp> app_;
  std::unique_ptr<TestPhone> phone_;
};

TEST_F(StuckServicesEndToEnd, AStoppedPlayerLeavesTheNextOneAndThePointerFree) {
  writeSilentWav(media_.path() / "a.wav", 60);
  // The stopped one sorts first ("…mpv" before "…mpv.instance<pid>").
  const auto stuck = startMprisPlayer(session_, {media_.path() / "a.wav"});
  const auto healthy = startMprisPlayer(session_, {media_.path() / "a.wav"}, false);
  ASSERT_GT(stuck.pid, 0);
  ASSERT_GT(healthy.pid, 0);
  ASSERT_EQ(playerctlSettled(healthy, {"status"}, "Playing"), "Playing");
  ASSERT_NO_FATAL_FAILURE(start());

  const StoppedProcess stopped(stuck.pid);
  auto mover = moving();
  ASSERT_TRUE(mover);
  for (const auto* status : {"Paused", "Playing", "Paused"}) {
    const auto reply = ask({{"type", "media"}, {"action", "mediaPlayPause"}}, "activity");
    ASSERT_TRUE(reply) << "no answer to \"media\"";
    const std::string message = reply->value("message", "");
    EXPECT_TRUE(message.ends_with(": lejátszás/szünet")) << message;
    EXPECT_FALSE(message.starts_with("Mac:")) << "the media key, not the healthy player";
    EXPECT_EQ(playerctlSettled(healthy, {"status"}, status), status);
  }
  expectSteady(*mover);
}

TEST_F(StuckServicesEndToEnd, AStoppedSoundServerLeavesThePointerFreeAndVolumeAnswers) {
  ASSERT_NO_FATAL_FAILURE(start());
  const auto before = ask({{"type", "volume"}, {"value", 40}}, "volumeState");
  ASSERT_TRUE(before);
  EXPECT_EQ((*before)["value"], 40);

  auto mover = moving();
  ASSERT_TRUE(mover);
  {
    const StoppedProcess stopped(sound_.pid());
    const auto end = Clock::now() + 8s;
    while (Clock::now() < end) {
      // The server does not answer: the state says so.
      const auto reply = ask({{"type", "volumeStep"}, {"delta", 5}}, "volumeState");
      ASSERT_TRUE(reply) << "no answer to \"volumeStep\"";
      EXPECT_EQ((*reply)["supported"], false);
    }
  }
  expectSteady(*mover);

  // Once it runs again, the volume is read and set again.
  std::optional<json> after;
  for (int tries = 0; tries < 20; ++tries) {
    after = ask({{"type", "volume"}, {"value", 55}}, "volumeState");
    ASSERT_TRUE(after);
    if ((*after)["supported"] == true) break;
    std::this_thread::sleep_for(250ms);
  }
  EXPECT_EQ((*after)["value"], 55);
}

}  // namespace
}  // namespace tovrane::test
