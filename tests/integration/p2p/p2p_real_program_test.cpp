// The real program with the P2P route on, its relay a loopback ntfy stand-in: a SIGTERM while a
// phone is signed in over a data channel ends the program cleanly and the phone hears the link
// close; the panel's internet switch starts and stops the responder's subscription.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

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

// How many lines of the program's P2P log end with `text`.
std::size_t p2pLogCount(const std::filesystem::path& home, const std::string& text) {
  std::ifstream file(home / ".local" / "state" / "tovrane" / "Tovrane-p2p.log");
  std::size_t count = 0;
  for (std::string line; std::getline(file, line);) count += line.ends_with(" " + text);
  return count;
}

// Generous: a vanished phone's link ends within about 31 s.
bool waitForP2PLog(const std::filesystem::path& home, const std::string& text, std::size_t times) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (p2pLogCount(home, text) < times) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// Phones that vanish without closing their channel: one killed, one that closes its connection
// with the channel open. Their links end and free their slots, while a phone that stays and
// sends nothing keeps its link. Runs inside run-in-p2p-netns.
TEST_F(P2PRealProgram, VanishedPhonesEndTheirLinksAndFreeTheirSlots) {
  std::vector<SeededDevice> devices = {device_};
  {
    FileSecretStore secrets(appSecretsFolder(home_.path()));
    for (const char* id :
         {"0B1C2D3E-4F50-4617-8829-3A4B5C6D7E8F", "1C2D3E4F-5061-4728-893A-4B5C6D7E8F90",
          "2D3E4F50-6172-4839-9A4B-5C6D7E8F9001", "3E4F5061-7283-494A-AB5C-6D7E8F900112"}) {
      devices.push_back(seedPairedDevice(secrets, id, std::string("Telefon ") + id[0]));
    }
  }
  RunningApp app(home_.path(), {{"DBUS_SESSION_BUS_ADDRESS", "disabled:"}});
  ASSERT_TRUE(app.waitUntilListening()) << "the program did not listen";
  ASSERT_TRUE(relay_.waitForOpenStreams(1)) << "the responder did not subscribe";
  const auto signIn = [&](const SeededDevice& device, const std::string& then) {
    auto phone = std::make_unique<P2PPhone>(
        relay_.baseURL(), std::vector<std::string>{"--secret", SecureStore::sha256Hex(device.token),
                                                   "--action", "tls", "--token", device.token,
                                                   "--device", device.id, "--then", then});
    EXPECT_TRUE(phone->next("pong", 60s)) << device.id << " did not sign in";
    return phone;
  };

  // Three links: every slot is taken.
  auto killed = signIn(devices[0], "stay");
  auto closing = signIn(devices[1], "close-connection");
  auto idle = signIn(devices[2], "stay");
  ASSERT_TRUE(idle->next("staying"));
  ::kill(killed->pid(), SIGKILL);
  EXPECT_TRUE(closing->next("connection closed"));
  EXPECT_TRUE(waitForP2PLog(home_.path(), "link closed", 2)) << "the vanished links stay";

  auto killedLater = signIn(devices[3], "stay");
  ::kill(killedLater->pid(), SIGKILL);
  EXPECT_TRUE(waitForP2PLog(home_.path(), "link closed", 3)) << "the vanished link stays";

  // The silent phone's link outlived the others' ends.
  EXPECT_EQ(p2pLogCount(home_.path(), "link closed"), 3u);
  ::kill(idle->pid(), SIGUSR1);
  EXPECT_TRUE(idle->next("pong")) << "the idle phone lost its link";
  auto last = signIn(devices[4], "leave");
  EXPECT_EQ(last->wait(), 0);
  EXPECT_TRUE(app.stop());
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
