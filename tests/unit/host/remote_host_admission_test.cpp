/*
 * Checks which connections the host takes in, which it cancels, and which peer makes room when the
 * table of RemoteHost::kMaxPeers is full. A fake connection is handed to the host, the queued work
 * runs, and the outcome is read from the connection's cancelled flag and from peerOf, which gives
 * null for a refused connection. The tests move the clock themselves, so ages and deadlines are
 * exact. Several limits apply at once, so addresses and times are picked to let the limit under
 * test decide.
 */
#include <gtest/gtest.h>

#include "remote_host_fixture.h"

namespace tovrane::test {
namespace {

// The switches and the address of one connection, with the expected outcome. origin is compared
// for admitted connections alone, since a refused one has no peer to ask.
struct AdmissionCase {
  const char* name;
  const char* address;  // "" for an endpoint that cannot be read
  bool bridged;
  bool remoteAccess;
  bool directAccess;
  bool p2p;
  bool admitted;
  PeerOrigin origin;
};

class AdmissionTest : public RemoteHostFixture,
                      public ::testing::WithParamInterface<AdmissionCase> {};

TEST_P(AdmissionTest, AdmitsByOriginAndSwitches) {
  const auto& c = GetParam();
  settings.setValue("remoteAccessEnabled", c.remoteAccess);
  settings.setValue("directAccessEnabled", c.directAccess);
  settings.setValue("p2pEnabled", c.p2p);
  startHost();
  std::shared_ptr<FakeConnection> connection;
  if (std::string(c.address).empty()) {
    // connect takes an address, so a connection without a readable endpoint is built here and
    // handed to the main listener directly.
    connection = std::make_shared<FakeConnection>(hostQueue, std::nullopt);
    listeners.mainListener()->connect(connection);
    runUntilIdle();
  } else {
    connection = connect(c.address, c.bridged);
  }
  const auto peer = peerOf(*connection);
  ASSERT_EQ(peer != nullptr, c.admitted);
  EXPECT_EQ(connection->cancelled(), !c.admitted);
  // A refused connection is never started or read.
  EXPECT_EQ(connection->started(), c.admitted);
  EXPECT_EQ(connection->hasPendingReceive(), c.admitted);
  if (!c.admitted) return;
  EXPECT_EQ(peer->origin, c.origin);
  EXPECT_EQ(peer->bridged, c.bridged);
  // An admitted connection already waits for data: at least one byte and at most 32,768 in one
  // receive.
  EXPECT_EQ(connection->lastReceiveRange(), std::make_pair(std::size_t{1}, std::size_t{32'768}));
}

// Local and tailnet addresses get in with the three switches off. A public address needs remote
// and direct access. A bridged connection needs remote access and p2p, and counts as internet
// although its address is 127.0.0.1.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdmissionTest,
    ::testing::Values(AdmissionCase{"LanWithRemoteOff", "192.168.1.20", false, false, false, false,
                                    true, PeerOrigin::local},
                      AdmissionCase{"TailnetWithRemoteOff", "100.101.102.103", false, false, false,
                                    false, true, PeerOrigin::tailnet},
                      AdmissionCase{"PublicWithDirectOff", "8.8.8.8", false, true, false, true,
                                    false, PeerOrigin::internet},
                      AdmissionCase{"PublicWithDirectOn", "8.8.8.8", false, true, true, true, true,
                                    PeerOrigin::internet},
                      AdmissionCase{"PublicWithRemoteOff", "8.8.8.8", false, false, true, true,
                                    false, PeerOrigin::internet},
                      AdmissionCase{"LinkLocalWithZone", "fe80::1%eth0", false, true, false, true,
                                    true, PeerOrigin::local},
                      AdmissionCase{"BridgedWhileP2POff", "127.0.0.1", true, true, false, false,
                                    false, PeerOrigin::internet},
                      AdmissionCase{"BridgedWhileRemoteOff", "127.0.0.1", true, false, false, true,
                                    false, PeerOrigin::internet},
                      AdmissionCase{"BridgedWhileP2POn", "127.0.0.1", true, true, false, true, true,
                                    PeerOrigin::internet},
                      AdmissionCase{"UnreadableEndpoint", "", false, true, true, true, false,
                                    PeerOrigin::local}),
    [](const auto& info) { return info.param.name; });

struct DeadlineCase {
  const char* address;
  double deadline;
};

class HandshakeDeadlineTest : public RemoteHostFixture,
                              public ::testing::WithParamInterface<DeadlineCase> {};

TEST_P(HandshakeDeadlineTest, UnauthenticatedConnectionEndsAtItsDeadline) {
  settings.setValue("directAccessEnabled", true);
  startHost();
  const auto waiting = connect(GetParam().address);
  const auto authenticated = connect(GetParam().address);
  authenticate(*authenticated, "phone-1");
  // Looks half a second before and half a second after the deadline: at 14.5 s and 15.5 s for the
  // internet address, at 119.5 s and 120.5 s for the others.
  advanceSeconds(GetParam().deadline - 0.5);
  EXPECT_FALSE(waiting->cancelled());
  advanceSeconds(1);
  EXPECT_TRUE(waiting->cancelled());
  EXPECT_EQ(peerOf(*waiting), nullptr);
  EXPECT_TRUE(waiting->sent().empty());
  EXPECT_FALSE(authenticated->cancelled());
  EXPECT_NE(peerOf(*authenticated), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Origins, HandshakeDeadlineTest,
                         ::testing::Values(DeadlineCase{"192.168.1.20", 120},
                                           DeadlineCase{"100.64.1.1", 120},
                                           DeadlineCase{"8.8.8.8", 15}));

class AdmissionLimitsTest : public RemoteHostFixture {};

TEST_F(AdmissionLimitsTest, SeventeenthConnectionIsRefusedUntilOneLeaves) {
  startHost();
  std::vector<std::shared_ptr<FakeConnection>> connections;
  // Sixteen different addresses, as one source may hold four unauthenticated peers at most. They
  // connect at the same time, so none is old enough to make room for the seventeenth.
  for (int i = 0; i < 16; ++i) connections.push_back(connect("192.168.1." + std::to_string(i)));
  EXPECT_EQ(host->peers().size(), 16u);
  EXPECT_TRUE(connect("192.168.1.200")->cancelled());
  // The failed connection gives its place back once the queue has run.
  connections.front()->reportState(Connection::State::failed, "reset");
  runUntilIdle();
  EXPECT_FALSE(connect("192.168.1.201")->cancelled());
  EXPECT_EQ(host->peers().size(), 16u);
}

// A full table and a new connection: which peer makes room for it. The listed peers connect at
// their times, the rest of the table fills up at 9 s, and the new connection arrives at 11 s.
enum class PeerKind { silent, authenticated, pairing };
// Times are in seconds and must not decrease within a case, as the clock is moved forward from one
// peer to the next.
struct EarlyPeer {
  double connectedAt;
  PeerKind kind;
};
struct EvictionCase {
  const char* name;
  std::vector<EarlyPeer> early;
  int evicted;  // index into early; -1: nobody goes and the new connection is refused
};

class EvictionTest : public RemoteHostFixture, public ::testing::WithParamInterface<EvictionCase> {
 protected:
  // A silent peer is left as it connected. For pairing, the pending request is written straight
  // into the peer, without the messages that would lead to it.
  void makeKind(const FakeConnection& connection, PeerKind kind) {
    if (kind == PeerKind::authenticated) authenticate(connection, "phone-1");
    if (kind == PeerKind::pairing) {
      peerOf(connection)->pairingRequest = nlohmann::json{{"requestID", "request-1"}};
    }
  }
};

TEST_P(EvictionTest, FullTableMakesRoomOnlyByTheOldestSilentPeer) {
  const auto& c = GetParam();
  startHost();
  double now = 0;
  // Turns a time since the start into the step still to go: from 0.5 to 9 it advances 8.5 s.
  const auto advanceTo = [&](double at) {
    advanceSeconds(at - now);
    now = at;
  };
  std::vector<std::shared_ptr<FakeConnection>> early;
  for (const auto& peer : c.early) {
    advanceTo(peer.connectedAt);
    // Each peer gets its own address, so no source holds more than one and the choice rests on age
    // and kind.
    early.push_back(connect("192.168.1." + std::to_string(early.size() + 1)));
    makeKind(*early.back(), peer.kind);
  }
  advanceTo(9);
  std::vector<std::shared_ptr<FakeConnection>> young;
  while (host->peers().size() < RemoteHost::kMaxPeers) {
    young.push_back(connect("192.168.2." + std::to_string(young.size() + 1)));
  }
  // Peers from 0 s are now 11 s old, those from 0.5 s are 10.5 s, those from 1.5 s are 9.5 s, and
  // the ones that filled the table are 2 s. Silent peers of the first two groups have thus passed
  // ten seconds, the rest have not.
  advanceTo(11);

  const auto arriving = connect("192.168.3.1");
  EXPECT_EQ(arriving->cancelled(), c.evicted < 0);
  EXPECT_EQ(peerOf(*arriving) != nullptr, c.evicted >= 0);
  EXPECT_EQ(host->peers().size(), RemoteHost::kMaxPeers);
  for (std::size_t index = 0; index < early.size(); ++index) {
    // With evicted at -1 no index matches, so the early peers all have to stay.
    const bool gone = static_cast<int>(index) == c.evicted;
    EXPECT_EQ(early[index]->cancelled(), gone) << "early peer " << index;
    EXPECT_EQ(peerOf(*early[index]) == nullptr, gone) << "early peer " << index;
  }
  for (const auto& connection : young) EXPECT_FALSE(connection->cancelled());
}

// Where 1 is expected, the older peer is protected by its authentication or its pending pairing
// request, so the younger silent one goes.
INSTANTIATE_TEST_SUITE_P(
    Cases, EvictionTest,
    ::testing::Values(EvictionCase{"SilentPeerOlderThanTenSeconds", {{0, PeerKind::silent}}, 0},
                      EvictionCase{"OldestEligibleGoesFirst",
                                   {{0, PeerKind::silent}, {0.5, PeerKind::silent}},
                                   0},
                      EvictionCase{"AuthenticatedPeerIsNeverEvicted",
                                   {{0, PeerKind::authenticated}, {0.5, PeerKind::silent}},
                                   1},
                      EvictionCase{"PendingPairingRequestKeepsItsPeer",
                                   {{0, PeerKind::pairing}, {0.5, PeerKind::silent}},
                                   1},
                      EvictionCase{"TenSecondsNotYetPassed", {{1.5, PeerKind::silent}}, -1},
                      EvictionCase{"NoEligiblePeer",
                                   {{0, PeerKind::authenticated}, {0.5, PeerKind::pairing}},
                                   -1}),
    [](const auto& info) { return info.param.name; });

TEST_F(AdmissionLimitsTest, ARefusedConnectionEvictsNobody) {
  startHost();
  std::vector<std::shared_ptr<FakeConnection>> connections;
  for (int i = 0; i < 16; ++i) connections.push_back(connect("192.168.1." + std::to_string(i)));
  // By now any of the sixteen could be evicted, so they stay just because the newcomer is judged
  // before room is made for it.
  advanceSeconds(11);
  // Direct access is off, so a connection from the internet is refused whatever the table holds.
  EXPECT_TRUE(connect("8.8.8.8")->cancelled());
  for (const auto& connection : connections) EXPECT_FALSE(connection->cancelled());
}

TEST_F(AdmissionLimitsTest, FourUnauthenticatedInternetPeersAtMost) {
  settings.setValue("directAccessEnabled", true);
  startHost();
  std::vector<std::shared_ptr<FakeConnection>> internet;
  // Different addresses keep the limit per source out of play.
  for (int i = 1; i <= 4; ++i) internet.push_back(connect("8.8.8." + std::to_string(i)));
  EXPECT_TRUE(connect("8.8.4.4")->cancelled());
  // A bridged connection counts as internet too and meets the same limit, while the LAN address
  // after it does not.
  EXPECT_TRUE(connect("127.0.0.1", true)->cancelled());
  EXPECT_FALSE(connect("192.168.1.20")->cancelled());
  // Authentication takes one peer out of the count, from four to three, so the address refused
  // above gets in.
  authenticate(*internet[0], "phone-1");
  EXPECT_FALSE(connect("8.8.4.4")->cancelled());
}

// One source (an IPv4 address, or an IPv6 /64) holds at most four unauthenticated slots of the
// main listener, whatever its origin; phones that authenticated do not count.
struct SourceCase {
  const char* name;
  std::vector<const char*> first;  // admitted, in this order
  const char* refused;
  const char* otherSource;  // still admitted
};

class SourceCapTest : public RemoteHostFixture, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(SourceCapTest, FourUnauthenticatedPeersPerSourceAtMost) {
  const auto& c = GetParam();
  startHost();
  std::vector<std::shared_ptr<FakeConnection>> admitted;
  for (const char* address : c.first) {
    admitted.push_back(connect(address));
    ASSERT_FALSE(admitted.back()->cancelled()) << address;
  }
  EXPECT_TRUE(connect(c.refused)->cancelled());
  EXPECT_FALSE(connect(c.otherSource)->cancelled());
  // The source drops from four unauthenticated peers to three, so the address refused a moment ago
  // is admitted.
  authenticate(*admitted[0], "phone-1");
  EXPECT_FALSE(connect(c.refused)->cancelled());
}

// The first IPv6 addresses share their first 64 bits, 2001:db8:1:2, however different the rest is;
// 2001:db8:1:3 is another source.
INSTANTIATE_TEST_SUITE_P(
    Sources, SourceCapTest,
    ::testing::Values(SourceCase{"IPv4",
                                 {"192.168.1.20", "192.168.1.20", "192.168.1.20", "192.168.1.20"},
                                 "192.168.1.20",
                                 "192.168.1.21"},
                      SourceCase{"IPv6Slash64",
                                 {"2001:db8:1:2::1", "2001:db8:1:2::2",
                                  "2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2:ffff::2"},
                                 "2001:db8:1:2:ffff::1",
                                 "2001:db8:1:3::1"},
                      SourceCase{"Tailnet",
                                 {"100.64.1.1", "100.64.1.1", "100.64.1.1", "100.64.1.1"},
                                 "100.64.1.1",
                                 "100.64.1.2"},
                      SourceCase{"Loopback",
                                 {"127.0.0.1", "127.0.0.1", "127.0.0.1", "127.0.0.1"},
                                 "127.0.0.1",
                                 "192.168.1.21"}),
    [](const auto& info) { return info.param.name; });

TEST_F(AdmissionLimitsTest, BridgedLinksAreNotCountedAgainstLoopback) {
  startHost();
  for (int i = 0; i < 4; ++i) ASSERT_FALSE(connect("127.0.0.1", true)->cancelled());
  EXPECT_FALSE(connect("127.0.0.1")->cancelled());
}

// A full table: a source holding several silent peers gives up its oldest at once, however
// young, so a client that reconnects as fast as it is closed cannot keep phones out; peers alone
// at their address keep the ten seconds their handshake may take.
TEST_F(AdmissionLimitsTest, AFullTableEvictsFromTheSourceHoldingTheMost) {
  startHost();
  std::vector<std::shared_ptr<FakeConnection>> alone;
  for (int i = 0; i < 10; ++i) alone.push_back(connect("192.168.2." + std::to_string(i)));
  std::vector<std::shared_ptr<FakeConnection>> flood;
  // Ten peers alone and two sources with three each fill the sixteen places. The 0.1 s steps give
  // the six an order of age, with none older than a second.
  for (const char* address : {"192.168.9.9", "192.168.8.8"}) {
    for (int i = 0; i < 3; ++i) {
      flood.push_back(connect(address));
      advanceSeconds(0.1);
    }
  }
  ASSERT_EQ(host->peers().size(), RemoteHost::kMaxPeers);
  const auto phone = connect("192.168.3.1");
  EXPECT_FALSE(phone->cancelled());
  // Both sources hold three, so the older of their oldest peers goes.
  EXPECT_TRUE(flood[0]->cancelled());
  for (std::size_t i = 1; i < flood.size(); ++i) EXPECT_FALSE(flood[i]->cancelled()) << i;
  for (const auto& connection : alone) EXPECT_FALSE(connection->cancelled());
  // The sources now hold two and three: the larger one gives up its oldest next.
  EXPECT_FALSE(connect("192.168.3.2")->cancelled());
  EXPECT_TRUE(flood[3]->cancelled());
  // flood[1] is older than flood[3], but its source holds two by now against three.
  EXPECT_FALSE(flood[1]->cancelled());
}

// Silent clients from many addresses, each reconnecting as soon as it is closed, for three
// seconds: a phone that connected before them is never the one that makes room.
TEST_F(AdmissionLimitsTest, AFloodFromManySourcesNeverEvictsAYoungPhone) {
  startHost();
  const auto phone = connect("192.168.1.20");
  // Forty slots, empty at first, compete for the fifteen places beside the phone.
  std::vector<std::shared_ptr<FakeConnection>> flood(40);
  std::size_t next = 0;
  // 300 steps of 0.01 s make 3 s, so nobody reaches ten seconds of age.
  for (int step = 0; step < 300; ++step) {
    for (auto& slot : flood) {
      // A slot is filled again once its connection was refused or evicted. The counter runs
      // through 40 addresses whatever the slot, so a source may come to hold more than one peer.
      if (slot && !slot->cancelled()) continue;
      slot = connect("192.168.2." + std::to_string(next++ % 40));
    }
    advanceSeconds(0.01);
  }
  EXPECT_FALSE(phone->cancelled());
  EXPECT_NE(peerOf(*phone), nullptr);
}

TEST_F(AdmissionLimitsTest, WithoutRandomBytesAConnectionIsRefusedNotGivenASharedInputID) {
  startHost();
  // An input ID needs random bytes; without them the connection is refused rather than given an ID
  // that another peer could share.
  random.failing = true;
  const auto refused = connect("192.168.1.20");
  EXPECT_TRUE(refused->cancelled());
  EXPECT_EQ(peerOf(*refused), nullptr);

  random.failing = false;
  const auto first = connect("192.168.1.21");
  const auto second = connect("192.168.1.22");
  ASSERT_NE(peerOf(*first), nullptr);
  ASSERT_NE(peerOf(*second), nullptr);
  EXPECT_NE(peerOf(*first)->inputID, peerOf(*second)->inputID);
  EXPECT_NE(peerOf(*first)->inputID, Uuid{});
}

TEST_F(AdmissionLimitsTest, ExpiredIdentityRefusesEveryConnection) {
  startHost();
  // The wall clock stands exactly at validUntil, and that moment already counts as expired.
  clock().setWall(host->identity()->validUntil());
  EXPECT_TRUE(connect("192.168.1.20")->cancelled());
}

}  // namespace
}  // namespace tovrane::test
