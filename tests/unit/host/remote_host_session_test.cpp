/*
 * Checks when a phone's session ends and how the host lets go of its peer, whether through expiry,
 * a lost connection, removal or revocation. Tests start a host, connect fake phones and then move
 * virtual time, change a connection's state or call the host directly. Outcomes are read from the
 * messages sent, the cancelled flag, the peer list and the published state. The registry tests
 * store two devices before they start the host, so that it finds them when it loads.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "remote_host_fixture.h"
#include "trust/device_registry.h"

namespace tovrane::test {
namespace {

using namespace std::chrono_literals;

class SessionTest : public RemoteHostFixture {
 protected:
  // Counts by text in the event log, so repeated removals of one peer show up as separate events.
  int disconnectEvents() const {
    const auto events = host->eventLog().events();
    return static_cast<int>(std::count_if(events.begin(), events.end(), [](const HostEvent& e) {
      return e.text == "Phone disconnected";
    }));
  }
};

struct ExpiryCase {
  const char* name;
  double lifetime;
  double certificateLeft;  // seconds of certificate validity at admission
  // Seconds from authentication to the expected end, which is the smaller of lifetime and
  // certificateLeft: 28,800 and 60 give 60.
  double endsAfter;
  const char* message;
};

class ExpiryTest : public SessionTest, public ::testing::WithParamInterface<ExpiryCase> {};

TEST_P(ExpiryTest, SessionEndsAtTheEarlierLimit) {
  const auto& c = GetParam();
  startHost({.sessionLifetime = c.lifetime});
  // Done after the start, since the certificate's end comes from the host's identity. The wall
  // clock is set so that exactly certificateLeft seconds remain.
  clock().setWall(host->identity()->validUntil() -
                  std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::duration<double>(c.certificateLeft)));
  const auto phone = connect("192.168.1.20");
  authenticate(*phone, "phone-1");
  const auto peer = peerOf(*phone);

  // Stops one millisecond short of the limit, where the session must still be active and nothing
  // sent; the next millisecond ends it.
  advanceSeconds(c.endsAfter - 0.001);
  EXPECT_TRUE(host->isSessionActive(*peer));
  EXPECT_TRUE(sessionMessageTypes(*phone).empty());
  advanceSeconds(0.001);
  EXPECT_FALSE(host->isSessionActive(*peer));
  EXPECT_EQ(sessionMessageTypes(*phone), std::vector<std::string>{c.message});
  EXPECT_TRUE(phone->cancelled());
  EXPECT_EQ(peerOf(*phone), nullptr);

  // A session that reaches its lifetime concerns one phone, but an expired certificate also
  // cancels the main listener. The bridge listener is left alone in both cases.
  const bool certificate = std::string(c.message) == "certificateExpired";
  EXPECT_EQ(listeners.mainListener()->cancelCount, certificate ? 1 : 0);
  EXPECT_EQ(listeners.bridgeListener()->cancelCount, 0);
  if (certificate) {
    EXPECT_EQ(host->published().status, "Indítási hiba: a biztonsági tanúsítvány lejárt.");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, ExpiryTest,
    ::testing::Values(ExpiryCase{"Lifetime", 100, 1e6, 100, "sessionExpired"},
                      ExpiryCase{"Certificate", 28'800, 60, 60, "certificateExpired"},
                      ExpiryCase{"FullLifetime", 28'800, 1e6, 28'800, "sessionExpired"}),
    [](const auto& info) { return info.param.name; });

TEST_F(SessionTest, SessionClockKeepsCountingThroughSystemSleep) {
  startHost();
  const auto phone = connect("192.168.1.20");
  authenticate(*phone, "phone-1");
  // The time asleep counts in full, so the session is over as soon as the system wakes. The
  // message is only looked for after another 60 seconds, when the host's timers have had time to
  // run.
  clock().sleepSystem(std::chrono::seconds(28'800));
  EXPECT_FALSE(host->isSessionActive(*peerOf(*phone)));
  advanceSeconds(60);
  EXPECT_EQ(sessionMessageTypes(*phone), std::vector<std::string>{"sessionExpired"});
}

TEST_F(SessionTest, ExpiringTwiceSendsOneMessageAndCancelsWithinASecond) {
  startHost();
  const auto phone = connect("192.168.1.20");
  phone->holdSends(true);  // a phone that does not read
  const auto peer = peerOf(*phone);
  host->expireSession(peer, false);
  // The second call must find the session already ending and send nothing more.
  host->expireSession(peer, false);
  runUntilIdle();
  EXPECT_EQ(phone->sentTypes(), std::vector<std::string>{"sessionExpired"});
  EXPECT_FALSE(phone->cancelled());
  // The held send never completes, so the cancel cannot wait for it: it comes exactly one second
  // after the expiry.
  advanceSeconds(0.999);
  EXPECT_FALSE(phone->cancelled());
  advanceSeconds(0.001);
  EXPECT_TRUE(phone->cancelled());
}

TEST_F(SessionTest, CloseAfterSendCancelsOnceTheLineIsWritten) {
  startHost();
  const auto phone = connect("192.168.1.20");
  phone->holdSends(true);
  // The final argument asks for a close after the line. The cancel waits for the send to complete,
  // so it comes with completeSends and not before.
  host->send({{"type", "pong"}}, *peerOf(*phone), true);
  EXPECT_EQ(phone->sent(), std::vector<std::string>{"{\"type\":\"pong\"}\n"});
  EXPECT_FALSE(phone->cancelled());
  phone->completeSends();
  EXPECT_TRUE(phone->cancelled());
}

TEST_F(SessionTest, RemovalTwiceRecordsTwiceButRemovesOnce) {
  startHost();
  const auto first = connect("192.168.1.20");
  const auto second = connect("192.168.1.21");
  const auto peer = peerOf(*first);
  host->removePeer(peer);
  runUntilIdle();
  EXPECT_EQ(host->peers().size(), 1u);
  EXPECT_EQ(disconnectEvents(), 1);
  // The phone that is left has not authenticated, so it counts as a pending pairing.
  EXPECT_EQ(host->published().pendingPairingCount, 1);
  // The cancel that follows a removal reports `cancelled`, which removes again.
  first->cancel();
  runUntilIdle();
  EXPECT_EQ(host->peers().size(), 1u);
  EXPECT_NE(peerOf(*second), nullptr);
  EXPECT_EQ(disconnectEvents(), 2);
  // One stop for each of the two removals, even though the second found no peer to erase.
  EXPECT_EQ(streamer.count("stop"), 2u);
}

TEST_F(SessionTest, FailedOrCancelledConnectionRemovesThePeer) {
  startHost();
  const auto failing = connect("192.168.1.20");
  failing->reportState(Connection::State::ready);
  EXPECT_NE(peerOf(*failing), nullptr);
  // The failure is handled inside reportState, so the peer is gone without an idle run; the cancel
  // below needs one.
  failing->reportState(Connection::State::failed, "reset by peer");
  EXPECT_EQ(peerOf(*failing), nullptr);

  const auto cancelled = connect("192.168.1.21");
  cancelled->cancel();
  runUntilIdle();
  EXPECT_EQ(peerOf(*cancelled), nullptr);
}

TEST_F(SessionTest, RemovalWithdrawsItsOwnPrompt) {
  startHost();
  const auto phone = connect("192.168.1.20");
  const auto peer = peerOf(*phone);
  // The request ID matches the prompt's id below, which ties the prompt to this peer.
  peer->pairingRequest = nlohmann::json{{"requestID", "R1"}};
  host->setPairingPrompt(CodePairingPrompt{.id = "R1", .phoneName = "Anna"});
  phone->cancel();
  runUntilIdle();
  EXPECT_EQ(host->published().pairingPrompt, std::nullopt);

  const auto other = connect("192.168.1.21");
  // This peer has no pairing request of its own, so its removal must leave the prompt R2 in place.
  host->setPairingPrompt(CodePairingPrompt{.id = "R2"});
  other->cancel();
  runUntilIdle();
  ASSERT_TRUE(host->published().pairingPrompt);
  EXPECT_EQ(host->published().pairingPrompt->id, "R2");
}

class RegistrySessionTest : public SessionTest {
 protected:
  void SetUp() override {
    SecureStore store(secrets);
    DeviceRegistry registry(store, SystemRandom::shared(), clock());
    // The results are not needed, because authenticate sets the device ID directly.
    registry.authorize("A", "Phone A");
    registry.authorize("B", "Phone B");
    startHost();
  }
};

TEST_F(RegistrySessionTest, ConnectedDevicesListEachDeviceOnceAndCountPending) {
  const auto a1 = connect("192.168.1.20");
  const auto a2 = connect("192.168.1.21");
  const auto b = connect("192.168.1.22");
  // These two never authenticate, and they make up the pending count of 2. Phone A has two
  // sessions but is named once.
  connect("192.168.1.23");
  connect("192.168.1.24");
  authenticate(*a1, "A");
  authenticate(*a2, "A");
  authenticate(*b, "B");
  EXPECT_EQ(host->published().connectedDeviceNames,
            (std::vector<std::string>{"Phone A", "Phone B"}));
  EXPECT_EQ(host->published().pendingPairingCount, 2);
}

TEST_F(RegistrySessionTest, RevocationClosesEverySessionOfThatDevice) {
  const auto a1 = connect("192.168.1.20");
  const auto a2 = connect("192.168.1.21");
  const auto b = connect("192.168.1.22");
  authenticate(*a1, "A");
  authenticate(*a2, "A");
  authenticate(*b, "B");
  host->revokeDevice("A");
  runUntilIdle();
  EXPECT_TRUE(a1->cancelled());
  EXPECT_TRUE(a2->cancelled());
  // A revoked phone is cut off without a "sessionExpired" or other session message.
  EXPECT_TRUE(sessionMessageTypes(*a1).empty());
  EXPECT_FALSE(b->cancelled());
  EXPECT_EQ(host->peers().size(), 1u);
  ASSERT_EQ(host->published().authorizedDevices.size(), 1u);
  EXPECT_EQ(host->published().authorizedDevices[0].id, "B");
  EXPECT_EQ(host->published().connectedDeviceNames, std::vector<std::string>{"Phone B"});
}

TEST_F(RegistrySessionTest, RevocationThatCannotBeSavedKeepsTheSessions) {
  const auto a = connect("192.168.1.20");
  authenticate(*a, "A");
  // Makes the write of the shortened device list fail. The revocation must then have no effect:
  // the session stays open, both devices stay listed and the status shows the error code.
  secrets.failOperation(FakeSecretStore::Operation::update, -36);
  host->revokeDevice("A");
  runUntilIdle();
  EXPECT_FALSE(a->cancelled());
  EXPECT_EQ(host->published().status,
            "Keychain error (-36). Credentials were not changed. (paired-devices.v2)");
  EXPECT_EQ(host->published().authorizedDevices.size(), 2u);
}

}  // namespace
}  // namespace tovrane::test
