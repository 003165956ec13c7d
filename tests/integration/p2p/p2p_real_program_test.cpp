// The real program with the P2P route on, its relay a loopback ntfy stand-in: a SIGTERM while a
// phone is signed in over a data channel ends the program cleanly and the phone hears the link
// close; the panel's internet switch starts and stops the responder's subscription.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "integration/p2p/p2p_phone.h"
#include "platform/linux/file_secret_store.h"
#include "support/ntfy_stand_in.h"
#include "support/run_program.h"
#include "support/running_app.h"
#include "support/seeded_device.h"
#include "support/test_dirs.h"
#include "trust/secure_store.h"

namespace tovrane::test {
namespace {

using namespace std::chrono_literals;

// Generous: only a program that hangs in its quit should reach it.
constexpr auto kExitTimeout = 30s;

class P2PRealProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs the X desktop of scripts/test";
    FileSecretStore secrets(appSecretsFolder(home_.path()));
    device_ = seedPairedDevice(secrets);
    // The route is on by default; it signals through the stand-in and asks no STUN server.
    writeAppSettings(home_.path(), {{"p2pRelayURL", relay_.baseURL()},
                                    {"stunServers", nlohmann::json::array()},
                                    {"appLanguage.v1", "hu"}});
  }

  NtfyStandIn relay_;
  TempDir home_;
  SeededDevice device_;
};

// Runs inside run-in-p2p-netns: the program, the phone and the stand-in share the namespace.
TEST_F(P2PRealProgram, SigtermWithALiveLinkExitsCleanly) {
  // No session bus: nothing here needs one, and libdbus would fork to autolaunch one.
  RunningApp app(home_.path(), {{"DBUS_SESSION_BUS_ADDRESS", "disabled:"}});
  ASSERT_TRUE(app.waitUntilListening()) << "the program did not listen";
  ASSERT_TRUE(relay_.waitForOpenStreams(1)) << "the responder did not subscribe";

  P2PPhone phone(relay_.baseURL(),
                 {"--secret", SecureStore::sha256Hex(device_.token), "--action", "tls", "--token",
                  device_.token, "--device", device_.id},
                 {{"P2P_PHONE_WAIT_CLOSE", "1"}});
  ASSERT_TRUE(phone.next("open")) << "no channel";
  const auto ready = phone.next("ready");
  ASSERT_TRUE(ready);
  EXPECT_EQ((*ready)["p2p"], true);
  ASSERT_TRUE(phone.next("pong"));

  const auto asked = std::chrono::steady_clock::now();
  const auto status = app.terminate(kExitTimeout);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - asked);
  // A figure for the log, not a check: the goal is 2 s, measured here on the real path.
  std::printf("exit %lld ms after SIGTERM\n", static_cast<long long>(took.count()));
  ASSERT_TRUE(status) << "still running " << kExitTimeout.count() << " s after SIGTERM";
  EXPECT_TRUE(exitedCleanly(*status)) << "wait status " << *status;
  // The program closed the channel on its way out, so the phone did not wait for a time-out.
  EXPECT_TRUE(phone.next("closed"));
  EXPECT_EQ(phone.wait(), 0);
}

// Runs on the shared desktop, where the accessibility bus is: the switch is pressed as a screen
// reader would. Only the relay subscription is watched, so no namespace is needed.
TEST_F(P2PRealProgram, ThePanelsInternetSwitchStartsAndStopsTheResponder) {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
    GTEST_SKIP() << "needs the accessibility bus of scripts/test";
  }
  RunningApp app(home_.path(),
                 {{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},
                  {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (home_ / "no-system-bus").string()}});
  ASSERT_TRUE(app.waitUntilListening()) << "the program did not listen";
  ASSERT_TRUE(relay_.waitForOpenStreams(1)) << "the responder did not subscribe";

  const auto press = [&app](const std::string& name) {
    const auto result = runProgram(
        {"/usr/bin/python3", TOVRANE_ATSPI_CLIENT, "press", std::to_string(app.pid()), name}, 60s);
    EXPECT_EQ(result.exitCode, 0) << name << ": " << result.output;
    return result.exitCode == 0;
  };
  ASSERT_TRUE(press("Beállítások"));
  ASSERT_TRUE(press("Távoli elérés az internetről"));
  EXPECT_TRUE(relay_.waitForOpenStreams(0)) << "still subscribed with the switch off";
  ASSERT_TRUE(press("Távoli elérés az internetről"));
  EXPECT_TRUE(relay_.waitForOpenStreams(1)) << "not subscribed again with the switch on";
  EXPECT_TRUE(app.stop());
}

}  // namespace
}  // namespace tovrane::test
