/*
 * Checks the host's settings switches and the work it repeats on timers. Settings tests flip a
 * switch and compare the stored value with the effect on the power assertion, the P2P responder,
 * the login item or the open connections. Timer tests begin with one authenticated phone, advance
 * virtual time by whole periods and read the published state and the messages that phone was sent.
 * The tailnet address cases fill in the fake interfaces before the host is created, then ask it
 * for its address.
 */
#include <gtest/gtest.h>

#include <set>

#include "remote_host_fixture.h"

namespace tovrane::test {
namespace {

class SettingsTest : public RemoteHostFixture {};

TEST_F(SettingsTest, RemoteAccessSwitchHoldsTheIdleSleepAssertion) {
  startHost();
  // Remote access is on unless it is switched off, so starting the host already takes one
  // assertion.
  EXPECT_EQ(power.heldCount(), 1);
  EXPECT_EQ(power.lastReason(), "Tovrane – távoli elérhetőség");
  host->setRemoteAccessEnabled(false);
  runUntilIdle();
  EXPECT_EQ(power.heldCount(), 0);
  EXPECT_EQ(settings.value("remoteAccessEnabled"), nlohmann::json(false));
  EXPECT_FALSE(host->p2pActive());
  // The latest responder is still the one made at the start; switching off stops it once.
  EXPECT_EQ(responders.latest()->count("stop"), 1u);
  host->setRemoteAccessEnabled(true);
  runUntilIdle();
  EXPECT_EQ(power.heldCount(), 1);
  // heldCount is what is held now, while takenCount keeps adding up: one at the start and one when
  // access came back.
  EXPECT_EQ(power.takenCount(), 2);
  EXPECT_TRUE(host->p2pActive());
  // Switching on again creates a second responder instead of restarting the stopped one.
  EXPECT_EQ(responders.created().size(), 2u);
}

TEST_F(SettingsTest, AssertionRefusedIsTriedAgainOnTheNextChange) {
  power.setAvailable(false);
  startHost();
  EXPECT_EQ(power.heldCount(), 0);
  power.setAvailable(true);
  // Remote access was already on, so the value does not change, yet the assertion refused at the
  // start is asked for again. This happens within the call, without an idle run.
  host->setRemoteAccessEnabled(true);
  EXPECT_EQ(power.heldCount(), 1);
}

TEST_F(SettingsTest, SwitchingP2POffClosesBridgedConnectionsOnly) {
  startHost();
  // This one comes in through the bridge listener, the other two through the main listener. Only
  // the bridged one depends on P2P and may be closed with it.
  const auto bridged = connect("127.0.0.1", true);
  const auto local = connect("192.168.1.20");
  const auto tailnet = connect("100.64.0.9");
  // P2P is already on here; setting it on again must not disturb the bridged connection.
  host->setP2PEnabled(true);
  runUntilIdle();
  EXPECT_FALSE(bridged->cancelled());
  host->setP2PEnabled(false);
  runUntilIdle();
  EXPECT_TRUE(bridged->cancelled());
  EXPECT_EQ(peerOf(*bridged), nullptr);
  EXPECT_FALSE(local->cancelled());
  EXPECT_FALSE(tailnet->cancelled());
  EXPECT_EQ(settings.value("p2pEnabled"), nlohmann::json(false));
}

TEST_F(SettingsTest, P2PRouteGetsTheDeviceListAndTheBridgePort) {
  startHost();
  const auto responder = responders.latest();
  ASSERT_NE(responder, nullptr);
  EXPECT_TRUE(host->p2pActive());
  // The port is asked for through a function, not fixed at setup, so the same responder sees no
  // port until the bridge listener is ready and the real one afterwards.
  EXPECT_EQ(responder->setup().bridgePort(), std::nullopt);
  listeners.bridgeListener()->reportState(Listener::State::ready);
  runUntilIdle();
  EXPECT_EQ(responder->setup().bridgePort(), listeners.bridgeListener()->port);
  // The registry lists the oldest pairing first; the responder gets the newest first.
  host->setAuthorizedDevices({AuthorizedDevice{.id = "A", .name = "A", .tokenHash = "ab"},
                              AuthorizedDevice{.id = "B", .name = "B", .tokenHash = "cd"}});
  runUntilIdle();
  EXPECT_EQ(responder->tokenHashes(), (std::vector<std::string>{"cd", "ab"}));
}

// Every authenticated phone hears of the route both when it starts and when it stops, so none
// keeps offering a route that is gone.
TEST_F(SettingsTest, P2PRouteChangesReachAuthenticatedPhonesBothWays) {
  startHost();
  const auto phone = connect("192.168.1.20");
  authenticate(*phone, "A");
  const auto p2pReports = [&] {
    std::vector<bool> reports;
    for (const auto& message : phone->sentMessages()) {
      // Only messages with a "p2p" key count, because the wake-only "connectionInfo" says nothing
      // about the route.
      if (message["type"] == "connectionInfo" && message.contains("p2p")) {
        reports.push_back(message["p2p"].get<bool>());
      }
    }
    return reports;
  };
  host->setRemoteAccessEnabled(false);
  runUntilIdle();
  host->setRemoteAccessEnabled(true);
  runUntilIdle();
  host->setP2PEnabled(false);
  runUntilIdle();
  // Access off, access on and P2P off give false, true, false. Comparing the whole list also rules
  // out a missing or repeated report.
  EXPECT_EQ(p2pReports(), (std::vector<bool>{false, true, false}));
}

struct LaunchCase {
  const char* name;
  LoginItemStatus before;
  // The status the fake takes on once it is registered; it has no effect in cases where register
  // is not called.
  LoginItemStatus afterRegister;
  bool requested;
  bool failRegister;
  bool enabled;
  // Only the beginning of the expected text.
  const char* message;
  // The exact calls in order; an empty list means the login item must not be touched.
  std::vector<std::string> calls;
  // The value expected in the settings, or nullopt when nothing may be written.
  std::optional<bool> stored;
};

class LaunchAtLoginTest : public SettingsTest, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(LaunchAtLoginTest, FollowsTheLoginItem) {
  const auto& c = GetParam();
  startHost({.startServices = false});
  loginItem.setStatus(c.before);
  loginItem.setStatusAfterRegister(c.afterRegister);
  if (c.failRegister) loginItem.failRegister(std::make_error_code(std::errc::permission_denied));
  host->setLaunchAtLogin(c.requested);
  EXPECT_EQ(host->published().launchAtLoginEnabled, c.enabled);
  // rfind from position 0 is a test for the beginning, so the system's error text may follow the
  // fixed part.
  EXPECT_EQ(host->published().startupMessage.rfind(c.message, 0), 0u)
      << host->published().startupMessage;
  EXPECT_EQ(loginItem.calls(), c.calls);
  if (c.stored) {
    EXPECT_EQ(settings.value("launchAtLogin"), nlohmann::json(*c.stored));
  } else {
    // After a failed registration the setting stays absent, so the choice is not remembered as if
    // it had worked.
    EXPECT_FALSE(settings.value("launchAtLogin"));
  }
}

// The requested value and the resulting state can differ. With NeedsApproval, register is called
// and true is stored, but the published state stays false until the user approves. Switching on
// when already enabled, or off when not registered, makes no call and still stores the choice.
// After the user has switched the entry off, switching on needs unregister before register.
// RegisterFails shows the one outcome that stores nothing.
INSTANTIATE_TEST_SUITE_P(Cases, LaunchAtLoginTest,
                         ::testing::Values(LaunchCase{"Register",
                                                      LoginItemStatus::notRegistered,
                                                      LoginItemStatus::enabled,
                                                      true,
                                                      false,
                                                      true,
                                                      "A Tovrane bejelentkezéskor is elindul.",
                                                      {"register"},
                                                      true},
                                           LaunchCase{"AlreadyEnabled",
                                                      LoginItemStatus::enabled,
                                                      LoginItemStatus::enabled,
                                                      true,
                                                      false,
                                                      true,
                                                      "A Tovrane bejelentkezéskor is elindul.",
                                                      {},
                                                      true},
                                           LaunchCase{
                                               "NeedsApproval",
                                               LoginItemStatus::notRegistered,
                                               LoginItemStatus::requiresApproval,
                                               true,
                                               false,
                                               false,
                                               "Az automatikus indulást a Rendszerbeállítások",
                                               {"register"},
                                               true},
                                           LaunchCase{"OffWhileNotRegistered",
                                                      LoginItemStatus::notRegistered,
                                                      LoginItemStatus::enabled,
                                                      false,
                                                      false,
                                                      false,
                                                      "A Tovranet kézzel kell elindítani.",
                                                      {},
                                                      false},
                                           LaunchCase{"Off",
                                                      LoginItemStatus::enabled,
                                                      LoginItemStatus::enabled,
                                                      false,
                                                      false,
                                                      false,
                                                      "A Tovranet kézzel kell elindítani.",
                                                      {"unregister"},
                                                      false},
                                           // The user switched the entry off in the desktop's
                                           // settings: off leaves it alone, on replaces it.
                                           LaunchCase{"OffWhileSwitchedOffByUser",
                                                      LoginItemStatus::switchedOffByUser,
                                                      LoginItemStatus::enabled,
                                                      false,
                                                      false,
                                                      false,
                                                      "A Tovranet kézzel kell elindítani.",
                                                      {},
                                                      false},
                                           LaunchCase{"OnWhileSwitchedOffByUser",
                                                      LoginItemStatus::switchedOffByUser,
                                                      LoginItemStatus::enabled,
                                                      true,
                                                      false,
                                                      true,
                                                      "A Tovrane bejelentkezéskor is elindul.",
                                                      {"unregister", "register"},
                                                      true},
                                           LaunchCase{"RegisterFails",
                                                      LoginItemStatus::notRegistered,
                                                      LoginItemStatus::enabled,
                                                      true,
                                                      true,
                                                      false,
                                                      "Az automatikus indulás nem állítható be: ",
                                                      {"register"},
                                                      std::nullopt}),
                         [](const auto& info) { return info.param.name; });

class TimersTest : public RemoteHostFixture {
 protected:
  void SetUp() override {
    // Setup runs only what is due at once and moves no time, so the seconds a test advances count
    // from the start of the host's timers.
    startHost();
    phone = connect("192.168.1.20");
    authenticate(*phone, "phone-1");
  }
  std::shared_ptr<FakeConnection> phone;
};

TEST_F(TimersTest, PairCodeRotatesEveryTwoMinutes) {
  const std::string first = host->activePairCode();
  ASSERT_EQ(first.size(), 6u);
  EXPECT_EQ(host->published().pairCode, first);
  std::set<std::string> codes{first};
  for (int i = 0; i < 3; ++i) {
    advanceSeconds(120);
    // The code that is accepted and the one on display must change together, or the user would
    // read out a stale code.
    EXPECT_EQ(host->activePairCode(), host->published().pairCode);
    EXPECT_EQ(host->activePairCode().find_first_not_of("0123456789"), std::string::npos);
    codes.insert(host->activePairCode());
  }
  // Four codes are collected, the first and one after each of three rotations. Random six-digit
  // codes may repeat by chance, so one coincidence is allowed for.
  EXPECT_GE(codes.size(), 3u);
}

TEST_F(TimersTest, WakeInformationChangeIsSentOnTheFiveMinuteTick) {
  NetworkInterface ethernet;
  ethernet.name = "eth0";
  ethernet.up = true;
  ethernet.physical = true;
  ethernet.hardwareAddress = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  ethernet.ipv4 = {{"192.168.1.5", "255.255.255.0"}};
  // The change of interfaces is not announced to the host; it is noticed only when the periodic
  // check reads them again.
  interfaces.setInterfaces({ethernet});
  // One second short of five minutes the old, empty wake information still stands; the next second
  // brings the tick.
  advanceSeconds(299);
  EXPECT_TRUE(host->reachability().wakeInfo().macs.empty());
  advanceSeconds(1);
  EXPECT_EQ(host->reachability().wakeInfo().macs, std::vector<std::string>{"02:11:22:33:44:55"});
  // The wake-only form: without the reachability keys.
  const auto wakeOnly = [&] {
    std::vector<nlohmann::json> found;
    for (const auto& message : phone->sentMessages()) {
      if (message["type"] == "connectionInfo" && !message.contains("p2p")) found.push_back(message);
    }
    return found;
  };
  // The new address is pushed once. The tick at 600 seconds finds the same information and must
  // not send it again.
  ASSERT_EQ(wakeOnly().size(), 1u);
  EXPECT_EQ(wakeOnly()[0], (nlohmann::json{{"type", "connectionInfo"},
                                           {"wakeMACs", {"02:11:22:33:44:55"}},
                                           {"lanIPv4", "192.168.1.5"}}));
  advanceSeconds(300);
  EXPECT_EQ(wakeOnly().size(), 1u);  // unchanged: nothing more sent
}

TEST_F(TimersTest, TailnetIsLookedUpEveryThirtySeconds) {
  tailscale.setStatus("studio.tail1234.ts.net");
  // One lookup period is enough for the new name to reach the cache, the published state and the
  // phone.
  advanceSeconds(30);
  EXPECT_EQ(host->reachability().cachedTailnetHost(), "studio.tail1234.ts.net");
  EXPECT_EQ(host->published().tailnetAddress, "studio.tail1234.ts.net");
  // The last "connectionInfo": the volume push of the same second may follow it.
  nlohmann::json last;
  for (const auto& message : phone->sentMessages()) {
    if (message.value("type", "") == "connectionInfo") last = message;
  }
  EXPECT_EQ(last["tailnetHost"], "studio.tail1234.ts.net");
  EXPECT_EQ(last["p2p"], true);
  // With no direct endpoints the key is still sent, as an empty array.
  EXPECT_EQ(last["directEndpoints"], nlohmann::json::array());
}

TEST_F(TimersTest, DirectAccessIsRefreshedEveryTwentyMinutes) {
  // Taken as a baseline, so unmaps made while the host started do not affect the result.
  const auto before = portMapper.count("unmap");
  advanceSeconds(1200);
  // With direct access off, the refresh still clears a port mapping once, and it offers no
  // endpoints.
  EXPECT_EQ(portMapper.count("unmap"), before + 1);
  EXPECT_EQ(host->published().directStatus, DirectReachability::off);
  EXPECT_TRUE(host->reachability().directEndpointTexts().empty());
}

TEST_F(TimersTest, VolumeStateIsPushedEveryTwoSeconds) {
  advanceSeconds(10);
  const auto types = phone->sentTypes();
  // Pushes fall at 2, 4, 6, 8 and 10 seconds, which makes five.
  EXPECT_EQ(std::count(types.begin(), types.end(), "volumeState"), 5);
  // The timers alone must not give an idle phone anything but the periodic pushes that
  // sessionMessageTypes leaves out.
  EXPECT_TRUE(sessionMessageTypes(*phone).empty());
}

struct TailnetAddressCase {
  std::vector<std::string> addresses;
  // Empty when no address lies in the range.
  std::string expected;
};

class TailnetAddressTest : public RemoteHostFixture,
                           public ::testing::WithParamInterface<TailnetAddressCase> {};

TEST_P(TailnetAddressTest, IsTheFirstAddressInTheSharedRange) {
  NetworkInterface interface;
  interface.name = "tailscale0";
  interface.up = true;
  // Every address gets the same mask, and it is not the mask of the shared range, so the choice
  // has to rest on the address alone.
  for (const auto& address : GetParam().addresses) interface.ipv4.push_back({address, "255.0.0.0"});
  interfaces.setInterfaces({interface});
  startHost({.startServices = false});
  EXPECT_EQ(host->reachability().tailnetIPv4Address(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TailnetAddressTest,
    ::testing::Values(TailnetAddressCase{{"100.63.255.255", "100.128.0.1"}, ""},
                      TailnetAddressCase{{"192.168.1.2", "100.100.1.2", "100.64.0.1"},
                                         "100.100.1.2"},
                      TailnetAddressCase{{}, ""}));

}  // namespace
}  // namespace tovrane::test
