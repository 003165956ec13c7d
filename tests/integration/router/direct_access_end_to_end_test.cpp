// The real program behind the namespaced router with direct access on: a phone on the internet
// side reaches it through the forward the program opened, and the forward goes when direct
// access is switched off or the program quits, also in the middle of a probe.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "integration/router/router_netns.h"
#include "platform/linux/file_secret_store.h"
#include "support/running_app.h"
#include "support/seeded_device.h"
#include "support/test_phone.h"

namespace tovrane::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr auto kProbeTimeout = 20s;
constexpr auto kExitTimeout = 30s;

// Polls until `done` holds or the time is up; the last answer.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

class DirectAccessEndToEnd : public RouterNetnsTest {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs the X desktop of scripts/test";
    FileSecretStore secrets(appSecretsFolder(home_.path()));
    lanPhone_ = seedPairedDevice(secrets, "0B7D9A52-3C41-4E8F-9D21-6A5B4C3D2E1F", "Otthoni");
    internetPhone_ = seedPairedDevice(secrets, "A4C2E8F1-7B63-4D95-8E2A-1F0C9B8D7E6A", "Úton lévő");
  }

  // Direct access on, no P2P route, and only STUN servers inside the namespaces.
  void writeSettings(const nlohmann::json& stunServers) {
    writeAppSettings(
        home_.path(),
        {{"directAccessEnabled", true}, {"p2pEnabled", false}, {"stunServers", stunServers}});
  }

  std::unique_ptr<RunningApp> startApp() {
    // No session bus: nothing here needs one, and libdbus would fork to autolaunch one.
    auto app = std::make_unique<RunningApp>(
        home_.path(),
        std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", "disabled:"}});
    EXPECT_TRUE(app->waitUntilListening()) << "the program did not listen";
    return app;
  }

  static bool forwardsThePort() { return forwardsTo(kAppPort); }

  TempDir home_;
  SeededDevice lanPhone_;
  SeededDevice internetPhone_;
};

// The endpoints of the first "connectionInfo" (or "ready") that lists any.
nlohmann::json directEndpoints(TestPhone& phone, const nlohmann::json& ready) {
  if (!ready.value("directEndpoints", nlohmann::json::array()).empty()) {
    return ready["directEndpoints"];
  }
  const auto deadline = std::chrono::steady_clock::now() + kProbeTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto info = phone.waitForType("connectionInfo", kProbeTimeout);
    if (!info) break;
    const auto endpoints = info->value("directEndpoints", nlohmann::json::array());
    if (!endpoints.empty()) return endpoints;
  }
  return nlohmann::json::array();
}

TEST_F(DirectAccessEndToEnd, APhoneOnTheInternetSideReachesTheHostUntilDirectAccessGoesOff) {
  startRouter({.natpmp = true, .upnp = false});
  writeSettings({kStunServer});
  auto app = startApp();

  std::string error;
  auto lan = TestPhone::connect(kAppPort, &error);
  ASSERT_TRUE(lan) << error;
  const auto ready = lan->hello(lanPhone_.token, lanPhone_.id);
  ASSERT_TRUE(ready);
  const auto endpoints = directEndpoints(*lan, *ready);
  ASSERT_EQ(endpoints, nlohmann::json::array({std::string(kRouterWANAddress) + ":47475"}));
  EXPECT_TRUE(forwardsThePort());

  std::unique_ptr<TestPhone> remote;
  {
    InNamespace internet("isp");
    remote = TestPhone::connect(kAppPort, &error, kRouterWANAddress);
  }
  ASSERT_TRUE(remote) << error;
  const auto remoteReady = remote->hello(internetPhone_.token, internetPhone_.id);
  ASSERT_TRUE(remoteReady) << "no ready through the router";
  EXPECT_EQ(remoteReady->value("type", ""), "ready");

  ASSERT_TRUE(lan->sendCommand({{"type", "setRemoteAccess"}, {"enabled", false}}));
  const auto state = lan->waitForType("remoteAccessState");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->value("enabled", true), false);
  EXPECT_TRUE(eventually([] { return !forwardsThePort(); }, 5s)) << forwards();

  EXPECT_TRUE(app->stop());
}

TEST_F(DirectAccessEndToEnd, QuittingDuringAProbeExitsCleanlyAndLeavesNoForward) {
  startRouter({.natpmp = true, .upnp = false});
  // Silent STUN servers keep the probe waiting after the mapping is made.
  writeSettings({"100.128.0.1:3479", "100.128.0.1:3480", "100.128.0.1:3481"});
  auto app = startApp();
  ASSERT_TRUE(eventually([] { return forwardsThePort(); }, kProbeTimeout)) << "no forward appeared";

  const auto status = app->terminate(kExitTimeout);
  ASSERT_TRUE(status) << "still running after a SIGTERM";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
  EXPECT_FALSE(forwardsThePort()) << forwards();
}

}  // namespace
}  // namespace tovrane::test
