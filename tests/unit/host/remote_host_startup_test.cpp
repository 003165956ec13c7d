/*
 * Runs a host against fakes for the listeners, the advertiser, the secret store, the login item
 * and others, and checks what it publishes and what it leaves running. The tests arrange the
 * fakes, call startHost() and then report listener states by hand. A reported state is followed by
 * runUntilIdle() before its effect is checked, because the host handles it through its queues. The
 * secret store outlives the host object, so one test can start a second host on the data of the
 * first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/fingerprint_display.h"
#include "remote_host_fixture.h"

namespace tovrane::test {
namespace {

class StartupTest : public RemoteHostFixture {};

TEST_F(StartupTest, StartsBothListenersAndAdvertisesTheMainOneOnceItIsReady) {
  startHost();
  const auto main = listeners.mainListener();
  const auto bridge = listeners.bridgeListener();
  ASSERT_NE(main, nullptr);
  ASSERT_NE(bridge, nullptr);
  // The main listener has a fixed port that phones can be told about, while the bridge asks for
  // port 0 and lets the system pick a free one. Only the fixed port sets reuseAddress.
  EXPECT_EQ(main->options.port, 47475);
  EXPECT_TRUE(main->options.reuseAddress);
  EXPECT_EQ(bridge->options.port, 0);
  EXPECT_FALSE(bridge->options.reuseAddress);
  EXPECT_TRUE(main->started && bridge->started);
  EXPECT_EQ(main->identityFingerprint, host->identity()->fingerprint());

  // A started listener is not yet a serving one. Until it reports ready, the host keeps the
  // starting status and advertises nothing.
  EXPECT_FALSE(advertiser.advertised());
  EXPECT_EQ(host->published().status, "Indítás…");
  main->reportState(Listener::State::ready);
  runUntilIdle();
  EXPECT_EQ(host->published().status, "Elérhető a helyi hálózaton");
  ASSERT_TRUE(advertiser.advertised());
  EXPECT_EQ(advertiser.advertised()->name, "MacBook Pro");
  EXPECT_EQ(advertiser.advertised()->type, "_zephyrcaster._tcp");
  EXPECT_EQ(advertiser.advertised()->port, 47475);
  using Txt = std::vector<std::pair<std::string, std::string>>;
  // The service name and the name in the TXT record are two different values. Only the second
  // follows computerName, as the long-name test further down shows.
  EXPECT_EQ(advertiser.advertised()->txt, (Txt{{"name", "Anna gépe"}}));

  // Bonjour renames a service whose name is already taken on the network, so the host has to
  // publish the confirmed name and not the one it asked for.
  advertiser.confirm("MacBook Pro (2)");
  runUntilIdle();
  EXPECT_EQ(host->published().bonjourName, "MacBook Pro (2)");

  // The bridge's port is unknown until the system has chosen it, so the host gives no value before
  // ready and the listener's real port afterwards.
  EXPECT_EQ(host->bridgePort(), std::nullopt);
  bridge->reportState(Listener::State::ready);
  runUntilIdle();
  EXPECT_EQ(host->bridgePort(), bridge->port);
}

TEST_F(StartupTest, PublishesTheIdentityAndKeepsTheHostID) {
  startHost();
  EXPECT_EQ(host->published().certificateFingerprint,
            fingerprintForDisplay(host->identity()->fingerprint()));
  EXPECT_EQ(host->published().certificateExpiresAt, host->identity()->validUntil());
  const std::string id = host->hostID();
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(secrets.items.at("host-id.v2"), id);
  // The first host is destroyed before the second starts, so the ID can only come from the secret
  // store. A host that made a fresh ID on each start would fail here.
  host.reset();
  startHost();
  EXPECT_EQ(host->hostID(), id);
}

// Phones must never be sent to a port this host does not serve.
struct ListenerEndCase {
  const char* name;
  Listener::State state;
  const char* status;
};

// WithParamInterface adds GetParam() to a fixture that already derives from testing::Test, which
// lets the parameterised suites keep the same host fixture.
class ListenerEndTest : public StartupTest, public ::testing::WithParamInterface<ListenerEndCase> {};

TEST_P(ListenerEndTest, WithdrawsTheAdvertisement) {
  startHost();
  const auto main = listeners.mainListener();
  main->reportState(Listener::State::ready);
  runUntilIdle();
  ASSERT_TRUE(advertiser.advertised());
  const std::string status = host->published().status;
  // Both cases pass a reason, but only the failed one expects to see it in the status. After a
  // cancel the status must still be the one saved above.
  main->reportState(GetParam().state, "Address in use");
  runUntilIdle();
  EXPECT_FALSE(advertiser.advertised());
  EXPECT_EQ(advertiser.withdrawCount(), 1);
  EXPECT_EQ(host->published().status, *GetParam().status ? GetParam().status : status);
}

// The lambda turns each case's name into part of the test name, where GoogleTest accepts only
// letters, digits and underscores and needs every name to be unique.
INSTANTIATE_TEST_SUITE_P(
    Ends, ListenerEndTest,
    ::testing::Values(ListenerEndCase{"Failed", Listener::State::failed,
                                      "Hálózati hiba: Address in use"},
                      ListenerEndCase{"Cancelled", Listener::State::cancelled, ""}),
    [](const auto& info) { return info.param.name; });

TEST_F(StartupTest, ListenerThatFailsToStartIsNeverAdvertised) {
  startHost();
  listeners.mainListener()->reportState(Listener::State::failed, "Address already in use");
  runUntilIdle();
  EXPECT_FALSE(advertiser.advertised());
  // The count is checked besides the state, because an advertisement put up and withdrawn again
  // would also leave advertised() false.
  EXPECT_EQ(advertiser.advertiseCount(), 0);
  EXPECT_EQ(host->published().status, "Hálózati hiba: Address already in use");
}

// A listener that stops serving while the host runs says why in the event log.
TEST_F(StartupTest, AListenerThatStopsIsLoggedWithItsReason) {
  startHost();
  listeners.mainListener()->reportState(Listener::State::ready);
  listeners.mainListener()->reportState(Listener::State::failed, "Address already in use");
  runUntilIdle();
  ASSERT_FALSE(host->eventLog().events().empty());
  EXPECT_EQ(host->eventLog().events().back().text,
            "Listener on port 47475 stopped: Address already in use");
  // The listener has already failed at this point, yet the stop still adds an event for the same
  // port with its own reason. stopServing() is handed to the host queue instead of being called
  // from the test thread.
  hostQueue.runSync([&] { host->stopServing(); });
  runUntilIdle();
  EXPECT_EQ(host->eventLog().events().back().text,
            "Listener on port 47475 stopped: the app is quitting");
}

TEST_F(StartupTest, OtherPortHasNoAdvertisement) {
  // The ready report is the same one that leads to an advertisement on port 47475, so the port
  // alone makes the difference here.
  startHost({.port = 50'123});
  EXPECT_EQ(listeners.mainListener()->options.port, 50'123);
  listeners.mainListener()->reportState(Listener::State::ready);
  runUntilIdle();
  EXPECT_FALSE(advertiser.advertised());
}

TEST_F(StartupTest, LongComputerNameIsCutInTheTxtRecordOnly) {
  computerName.setName(std::string(100, 'a'));
  startHost();
  listeners.mainListener()->reportState(Listener::State::ready);
  runUntilIdle();
  EXPECT_EQ(advertiser.advertised()->name, "MacBook Pro");
  // The 100 letters come out as 80. They are ASCII, so the test does not settle whether the limit
  // counts bytes or characters.
  EXPECT_EQ(advertiser.advertised()->txt.at(0).second, std::string(80, 'a'));
}

struct FailureCase {
  const char* name;
  // Gets the fixture by reference and runs before startHost(), so the fakes already misbehave when
  // the host first uses them.
  std::function<void(RemoteHostFixture&)> arrange;
  const char* status;
  // Whether a main listener should exist after the start. All three cases below expect none, so
  // each of these errors ends the start before a listener is made.
  bool mainListener;
};

class StartupFailureTest : public StartupTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(StartupFailureTest, StopsTheStartWithTheErrorInTheStatus) {
  GetParam().arrange(*this);
  startHost();
  EXPECT_EQ(host->published().status, GetParam().status);
  EXPECT_EQ(listeners.mainListener() != nullptr, GetParam().mainListener);
}

// The unreadable registry is simulated with text that is not JSON, and its status must name the
// stored item. For the unusable identity, the word given to the fake listeners does not appear in
// the status; the Keychain error does.
INSTANTIATE_TEST_SUITE_P(
    Failures, StartupFailureTest,
    ::testing::Values(
        FailureCase{
            "RegistryUnreadable",
            [](RemoteHostFixture& f) { f.secrets.items["paired-devices.v2"] = "{{"; },
            "Indítási hiba: The data couldn't be read because it isn't in the correct format. "
            "(paired-devices.v2: the file is not JSON)",
            false},
        FailureCase{"IdentityUnusable",
                    [](RemoteHostFixture& f) { f.listeners.setFailure("refused"); },
                    "Indítási hiba: Keychain error (-26275). Credentials were not changed.", false},
        FailureCase{"KeychainUnreadable",
                    [](RemoteHostFixture& f) {
                      // The code set here must come back unchanged in the status, together with
                      // the item the error belongs to.
                      f.secrets.failOperation(FakeSecretStore::Operation::read, -36);
                    },
                    "Indítási hiba: Keychain error (-36). Credentials were not changed. "
                    "(Tovrane TLS Identity v3.key)",
                    false}),
    [](const auto& info) { return info.param.name; });

TEST_F(StartupTest, WithoutServicesTheHostOnlyHoldsState) {
  // Remote access is stored as on, so the false published below comes from startServices and not
  // from the setting.
  settings.setValue("remoteAccessEnabled", true);
  startHost({.startServices = false});
  EXPECT_EQ(host->published().pairCode, "");
  EXPECT_FALSE(host->published().remoteAccessEnabled);
  EXPECT_FALSE(host->published().directAccessEnabled);
  EXPECT_FALSE(host->published().p2pEnabled);
  EXPECT_TRUE(listeners.made().empty());
  EXPECT_EQ(time.pendingCount(), 0u);
  EXPECT_FALSE(displays.hasChangeHandler());
}

TEST_F(StartupTest, AnAutostartEntrySwitchedOffByTheUserStaysOffAndTheSettingFollows) {
  // The stored setting and the login item disagree on purpose. The user's choice in the system
  // wins: the host corrects its own setting to false and makes no call that would change the
  // entry.
  settings.setValue("launchAtLogin", true);
  loginItem.setStatus(LoginItemStatus::switchedOffByUser);
  startHost();
  EXPECT_TRUE(loginItem.calls().empty()) << "the entry is neither rewritten nor removed";
  EXPECT_EQ(loginItem.status(), LoginItemStatus::switchedOffByUser);
  EXPECT_EQ(settings.value("launchAtLogin"), nlohmann::json(false));
  EXPECT_FALSE(host->published().launchAtLoginEnabled);
  EXPECT_EQ(host->published().startupMessage, "A Tovranet kézzel kell elindítani.");
}

struct LifetimeCase {
  double given;
  double used;
};

class SessionLifetimeTest : public StartupTest,
                            public ::testing::WithParamInterface<LifetimeCase> {};

TEST_P(SessionLifetimeTest, IsClampedToOneSecondUpToEightHours) {
  startHost({.startServices = false, .sessionLifetime = GetParam().given});
  EXPECT_EQ(host->sessionLifetime(), GetParam().used);
}

// Values below one second, zero and negatives included, become 1, and large ones become 28,800,
// which is 8 * 3,600 seconds. NaN fails every ordered comparison, so a clamp built only on
// less-than and greater-than would let it through; it has to end at the upper limit.
INSTANTIATE_TEST_SUITE_P(Values, SessionLifetimeTest,
                         ::testing::Values(LifetimeCase{0, 1}, LifetimeCase{-5, 1},
                                           LifetimeCase{500, 500}, LifetimeCase{1e9, 28'800},
                                           LifetimeCase{INFINITY, 28'800},
                                           LifetimeCase{NAN, 28'800}));

struct SettingsCase {
  const char* name;
  nlohmann::json stored;  // object of stored settings
  // The expected results after the start, not stored values.
  bool remote, direct, p2p, launch;
};

class StoredSettingsTest : public StartupTest,
                           public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(StoredSettingsTest, AreReadWithTheirDefaults) {
  for (const auto& [key, value] : GetParam().stored.items()) settings.setValue(key, value);
  startHost();
  EXPECT_EQ(host->published().remoteAccessEnabled, GetParam().remote);
  EXPECT_EQ(host->published().directAccessEnabled, GetParam().direct);
  EXPECT_EQ(host->published().p2pEnabled, GetParam().p2p);
  EXPECT_EQ(loginItem.status() == LoginItemStatus::enabled, GetParam().launch);
  // The setting is written back as a real boolean. In the NotBoolean case the stored string
  // "false" is replaced by true, the default, and the login item is enabled to match.
  EXPECT_EQ(settings.value("launchAtLogin"), nlohmann::json(GetParam().launch));
}

// A value of the wrong type counts as absent and is not converted: directAccessEnabled stored as 1
// stays off and p2pEnabled stored as 0 stays on, exactly as in the Absent case.
INSTANTIATE_TEST_SUITE_P(Values, StoredSettingsTest,
                         ::testing::Values(SettingsCase{"Absent", nlohmann::json::object(), true,
                                                        false, true, true},
                                           SettingsCase{"Stored",
                                                        {{"remoteAccessEnabled", false},
                                                         {"directAccessEnabled", true},
                                                         {"p2pEnabled", false},
                                                         {"launchAtLogin", false}},
                                                        false,
                                                        true,
                                                        false,
                                                        false},
                                           SettingsCase{"NotBoolean",
                                                        {{"remoteAccessEnabled", "no"},
                                                         {"directAccessEnabled", 1},
                                                         {"p2pEnabled", 0},
                                                         {"launchAtLogin", "false"}},
                                                        true,
                                                        false,
                                                        true,
                                                        true}),
                         [](const auto& info) { return info.param.name; });

TEST(FingerprintDisplay, GroupsOfFourUpperCased) {
  const std::string fingerprint("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
  const std::string shown = fingerprintForDisplay(fingerprint);
  // 64 digits make 16 groups of four with 15 spaces between them, so 64 + 15 = 79. No space
  // follows the last group, even when it is short, as "ABCD EF" shows.
  EXPECT_EQ(shown.size(), 79u);
  EXPECT_EQ(shown.substr(0, 20), "0123 4567 89AB CDEF ");
  EXPECT_EQ(fingerprintForDisplay("abcdef"), "ABCD EF");
}

TEST_F(StartupTest, TeardownStopsWhatTheHostRuns) {
  startHost();
  ASSERT_NE(responders.latest(), nullptr);
  EXPECT_EQ(power.heldCount(), 1);
  const auto phone = connect("192.168.1.20");
  // Nothing calls stopServing() first, so destroying the host has to do the whole shutdown by
  // itself. The fakes outlive it, which is why their counters can still be read below.
  host.reset();
  runUntilIdle();
  EXPECT_EQ(responders.latest()->count("stop"), 1u);
  EXPECT_EQ(listeners.mainListener()->cancelCount, 1);
  EXPECT_EQ(listeners.bridgeListener()->cancelCount, 1);
  EXPECT_EQ(portMapper.count("unmap"), 2u);  // the start's direct-access refresh, then teardown
  EXPECT_EQ(power.heldCount(), 0);
  EXPECT_EQ(advertiser.withdrawCount(), 1);
  EXPECT_TRUE(phone->cancelled());
}

// The program's quit stops the host's service on the host queue and drops the host only after
// the queues ran dry: a phone arriving in between is refused and the P2P route stays off, and
// the release that follows repeats nothing.
TEST_F(StartupTest, StoppingServiceEndsEveryConnectionAndRefusesNewOnesUntilTheHostGoes) {
  startHost();
  const auto phone = connect("192.168.1.20");
  hostQueue.post([this] { host->stopServing(); });
  runUntilIdle();
  EXPECT_TRUE(phone->cancelled());
  EXPECT_TRUE(host->peers().empty());
  EXPECT_EQ(responders.latest()->count("stop"), 1u);
  EXPECT_EQ(listeners.mainListener()->cancelCount, 1);
  EXPECT_EQ(listeners.bridgeListener()->cancelCount, 1);
  EXPECT_EQ(portMapper.count("unmap"), 2u);  // the start's direct-access refresh, then the quit
  EXPECT_EQ(advertiser.withdrawCount(), 1);

  // The fake listener can still hand over a connection after the stop, so the refusal has to come
  // from the host.
  const auto late = connect("192.168.1.21");
  EXPECT_TRUE(late->cancelled());
  host->setRemoteAccessEnabled(true);
  runUntilIdle();
  // Still only the responder made by the start: switching remote access on after the stop must not
  // create a second one.
  EXPECT_EQ(responders.created().size(), 1u);

  // The count is read again instead of being taken as 2, so the comparison below covers only what
  // the release itself does.
  const auto unmaps = portMapper.count("unmap");
  release(host);
  EXPECT_EQ(responders.latest()->count("stop"), 1u);
  EXPECT_EQ(listeners.mainListener()->cancelCount, 1);
  EXPECT_EQ(portMapper.count("unmap"), unmaps);
  EXPECT_EQ(advertiser.withdrawCount(), 1);
  // The power hold is checked only after the release, so this test does not say whether
  // stopServing() already gives it up.
  EXPECT_EQ(power.heldCount(), 0);
}

}  // namespace
}  // namespace tovrane::test
