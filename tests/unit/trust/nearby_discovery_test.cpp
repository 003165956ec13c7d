/*
 * Drives NearbyDiscovery through searches and invitations, with a fake browser and connector in
 * place of the network. A search publishes the phones it finds; an invitation resolves a listed
 * phone, connects to it and sends one line, and the outcome appears as the published message. The
 * work runs on two manual queues that share one virtual clock, so a test must run them until idle
 * before it reads the state. Time-outs pass only when the test advances the clock, which lets
 * limits be checked to the millisecond.
 */
#include "trust/nearby_discovery.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/manual_queue.h"
#include "platform/fake/fake_service_browser.h"
#include "platform/fake/fake_stream_connector.h"
#include "trust/nearby_texts.h"
#include "trust/pairing_invitation.h"

namespace tovrane {
namespace {

using namespace std::chrono_literals;
using Peer = FakeStreamConnector::Peer;

constexpr std::string_view kSent = nearby_text::kInvitationSent;
// The same text reports a failed search and a failed invitation, so tests of either compare
// against it.
constexpr std::string_view kFailed = nearby_text::kSearchFailed;

// A discovery on virtual time, with a fake network of phones: each phone announced by name
// resolves to its own address.
class NearbyDiscoveryTest : public ::testing::Test {
 protected:
  NearbyDiscoveryTest() {
    discovery_->setOnPublishedChange([this] {
      // Changes must be announced on the main queue, although the browsing and connecting run on
      // the other one.
      EXPECT_TRUE(main_.isCurrent());
      ++changes_;
    });
  }

  static BrowsedService sighting(const std::string& name, std::int32_t interfaceIndex = 2,
                                 IpProtocol protocol = IpProtocol::ipv4) {
    return {name, "_tovrane-ios._tcp", "local", interfaceIndex, protocol};
  }

  // The address `name` resolves to: one port per phone.
  SocketAddress addressOf(const std::string& name) {
    // Ports follow the order of first use: the first name gets 5000, the second 5001, and a
    // repeated name finds its old port again.
    for (std::size_t i = 0; i < phoneNames_.size(); ++i) {
      if (phoneNames_[i] == name) return {"192.168.1.20", 0, static_cast<std::uint16_t>(5000 + i)};
    }
    // The name must be stored before the calls below, because they come back into this function
    // and rely on the loop finding it; otherwise the recursion would not end.
    phoneNames_.push_back(name);
    browser_.setResolvesTo(name, addressOf(name));
    return addressOf(name);
  }

  void announce(const std::string& name) {
    // Gives the phone an address first, so that a later invitation can resolve it. Tests that want
    // an unanswered resolve announce through browser_ directly.
    addressOf(name);
    browser_.announce(sighting(name));
  }

  void search(const std::vector<std::string>& names) {
    discovery_->startSearching();
    // Lets the browse start before phones are announced; the second run carries the announcements
    // to the published list. Neither run moves the clock, so the 30 seconds of the search are
    // still whole afterwards.
    time_.runUntilIdle();
    for (const std::string& name : names) announce(name);
    time_.runUntilIdle();
  }

  const NearbyDiscoveryState& state() const { return discovery_->published(); }

  std::vector<std::string> listedNames() const {
    std::vector<std::string> names;
    for (const NearbyPhone& phone : state().phones) names.push_back(phone.name);
    return names;
  }

  NearbyPhone listed(const std::string& name) const {
    for (const NearbyPhone& phone : state().phones) {
      if (phone.name == name) return phone;
    }
    // This records a failure but does not stop the test, so the caller goes on with an empty
    // phone.
    ADD_FAILURE() << name << " is not listed";
    return {};
  }

  void invite(const std::string& name, const std::string& macName = "Anna gépe") {
    // Looks the phone up in the current list, so it must be listed at this moment. Outcomes that
    // need no waiting are published by the time this helper returns.
    discovery_->invite(listed(name), "MacBook Pro", macName);
    time_.runUntilIdle();
  }

  // The order matters: the queues need the clock, the fakes need a queue, and discovery_ needs
  // them all. Destruction runs in reverse, so the fixture drops its reference to the discovery
  // before the objects it was created with.
  VirtualTime time_;
  ManualQueue main_{time_};
  ManualQueue queue_{time_};
  FakeServiceBrowser browser_{queue_};
  FakeStreamConnector connector_{queue_};
  std::shared_ptr<NearbyDiscovery> discovery_ =
      NearbyDiscovery::create(main_, queue_, browser_, connector_);
  std::vector<std::string> phoneNames_;
  int changes_ = 0;
};

// ---- Searching ----

TEST_F(NearbyDiscoveryTest, SearchBrowsesForThePhoneServiceAndListsPhonesSortedByName) {
  search({"a", "Test Phone", "B"});
  EXPECT_EQ(browser_.lastBrowsedType(), "_tovrane-ios._tcp");
  // The browse asks for "local." with the dot, although the sightings carry the domain without it.
  EXPECT_EQ(browser_.lastBrowsedDomain(), "local.");
  EXPECT_TRUE(state().searching);
  // Found as a, Test Phone, B, but listed by code point: "B" is 0x42, "T" 0x54 and "a" 0x61.
  EXPECT_EQ(listedNames(), (std::vector<std::string>{"B", "Test Phone", "a"}));
  EXPECT_GT(changes_, 0);
}

TEST_F(NearbyDiscoveryTest, PhoneSeenOnTwoInterfacesAndProtocolsIsListedOnceUntilAllAreGone) {
  search({});
  const std::vector<BrowsedService> sightings = {sighting("Test Phone", 1, IpProtocol::ipv4),
                                                 sighting("Test Phone", 1, IpProtocol::ipv6),
                                                 sighting("Test Phone", 3, IpProtocol::ipv4)};
  for (const auto& seen : sightings) browser_.announce(seen);
  time_.runUntilIdle();
  EXPECT_EQ(listedNames(), std::vector<std::string>{"Test Phone"});
  browser_.withdraw(sightings[0]);
  browser_.withdraw(sightings[1]);
  time_.runUntilIdle();
  // Two of three sightings are gone, and the one on interface 3 still keeps the phone in the list.
  EXPECT_EQ(listedNames(), std::vector<std::string>{"Test Phone"});
  browser_.withdraw(sightings[2]);
  time_.runUntilIdle();
  EXPECT_TRUE(state().phones.empty());
}

TEST_F(NearbyDiscoveryTest, SearchEndsAfter30SecondsAndKeepsThePhonesFound) {
  search({"Test Phone"});
  // One millisecond short of the limit and then exactly on it, so a time-out that is early or late
  // fails the test.
  time_.advance(30s - 1ms);
  EXPECT_TRUE(state().searching);
  EXPECT_EQ(browser_.runningBrowseCount(), 1);
  time_.advance(1ms);
  EXPECT_FALSE(state().searching);
  EXPECT_EQ(browser_.runningBrowseCount(), 0);
  EXPECT_EQ(listedNames(), std::vector<std::string>{"Test Phone"});
}

TEST_F(NearbyDiscoveryTest, NewSearchClearsListAndMessageAtOnceAndReplacesTheRunningOne) {
  search({"Test Phone"});
  // The refused invitation leaves a message behind, so that the new search has one to clear as
  // well as a list.
  connector_.setPeer(addressOf("Test Phone"), Peer::refuses);
  invite("Test Phone");
  ASSERT_EQ(state().message, kFailed);

  time_.advance(20s);
  discovery_->startSearching();
  time_.runUntilIdle();
  EXPECT_TRUE(state().searching);
  EXPECT_TRUE(state().phones.empty());
  EXPECT_EQ(state().message, "");
  // Two browses were started in all and one is running, so the first was stopped, not left beside
  // the second.
  EXPECT_EQ(browser_.browseCount(), 2);
  EXPECT_EQ(browser_.runningBrowseCount(), 1);

  // The first search's time-out (at 30 s) does nothing; the second ends at 50 s.
  time_.advance(10s);
  // If the first time-out acted on whichever search is running, the second would end here after
  // only 10 seconds.
  EXPECT_TRUE(state().searching);
  EXPECT_EQ(browser_.runningBrowseCount(), 1);
  time_.advance(20s);
  EXPECT_FALSE(state().searching);
  EXPECT_EQ(browser_.runningBrowseCount(), 0);
}

TEST_F(NearbyDiscoveryTest, FailedSearchReportsItAndEnds) {
  const struct {
    const char* situation;
    bool daemonRunning;
  } cases[] = {{"no DNS-SD daemon", false}, {"the daemon went away", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.situation);
    browser_.setAvailable(c.daemonRunning);
    // On the second pass the message of the first is still published; starting a search clears it,
    // so the failure seen below is a new one.
    search({"Test Phone"});
    browser_.failBrowses("Daemon not running");
    time_.runUntilIdle();
    EXPECT_FALSE(state().searching);
    EXPECT_EQ(state().message, kFailed);
    // The time-out of the failed search falls due here and must not touch the state or the
    // message.
    time_.advance(30s);
    EXPECT_FALSE(state().searching);
    EXPECT_EQ(state().message, kFailed);
  }
}

// ---- Invitations ----

TEST_F(NearbyDiscoveryTest, InvitationIsOneJsonLineAndTheConnectionClosesASecondAfterTheSend) {
  search({"Test Phone"});
  invite("Test Phone");
  EXPECT_EQ(state().message, kSent);
  ASSERT_EQ(connector_.connections().size(), 1u);
  const auto connection = connector_.connections().front();
  EXPECT_EQ(connection.to, addressOf("Test Phone"));
  ASSERT_TRUE(connection.received.ends_with('\n'));
  // The first newline is also the last byte, so the JSON itself contains none and a reader can
  // take the newline as the end of the message.
  EXPECT_EQ(connection.received.find('\n'), connection.received.size() - 1);
  const auto invitation = PairingInvitation::decode(
      std::string_view(connection.received).substr(0, connection.received.size() - 1));
  EXPECT_EQ(invitation, (PairingInvitation{"pairingOffer", 1, "MacBook Pro", "Anna gépe"}));

  // The connection is held open for a second after the send, while the message is already
  // published before that.
  time_.advance(1s - 1ms);
  EXPECT_EQ(connector_.openCount(), 1);
  time_.advance(1ms);
  EXPECT_EQ(connector_.openCount(), 0);
  // Goes past the five-second limit for invitations, which must not turn a sent one into a failed
  // one.
  time_.advance(10s);
  EXPECT_EQ(state().message, kSent);
}

TEST_F(NearbyDiscoveryTest, UnansweredInvitationFailsAfterFiveSecondsAndIsClosed) {
  const struct {
    const char* name;
    bool resolves;
  } cases[] = {{"Silent Phone", true}, {"Unresolved Phone", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new search on each pass clears the failure message of the pass before, which the check for
    // an empty message relies on.
    search({});
    if (c.resolves) {
      announce(c.name);
      connector_.setPeer(addressOf(c.name), Peer::unanswered);
    } else {
      browser_.announce(sighting(c.name));  // no address: the resolve never answers
    }
    time_.runUntilIdle();
    invite(c.name);
    // The five seconds count from the invitation, whether they are spent waiting for the address
    // or for the connection.
    time_.advance(5s - 1ms);
    EXPECT_EQ(state().message, "");
    time_.advance(1ms);
    EXPECT_EQ(state().message, kFailed);
    EXPECT_EQ(connector_.openCount(), 0);
  }
}

TEST_F(NearbyDiscoveryTest, PhoneThatNeverReadsStillGetsTheInvitationSent) {
  // A listener that accepts nothing still completes the TCP handshake in its backlog, and the
  // line fits in the socket buffers: the send completes, as the phone would read it later.
  search({"Busy Phone"});
  invite("Busy Phone");
  // The message means that the send completed, not that the phone has read or accepted anything.
  EXPECT_EQ(state().message, kSent);
  time_.advance(1s);
  EXPECT_EQ(connector_.openCount(), 0);
}

TEST_F(NearbyDiscoveryTest, FailedInvitationReportsAtOnceAndIsClosed) {
  const struct {
    const char* name;
    Peer peer;
    bool resolves;
    bool sendSucceeds;
    // Seconds until no connection is open. A refusal or a failed resolve leaves none, while a
    // failed send keeps its connection for the same second as a successful one.
    double closedAfter;
  } cases[] = {
      {"Refusing Phone", Peer::refuses, true, true, 0},
      {"Vanished Phone", Peer::accepts, false, true, 0},
      {"Broken Phone", Peer::accepts, true, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    search({c.name});
    connector_.setPeer(addressOf(c.name), c.peer);
    // Set after the search, whose announcement gave the phone an address. That is early enough,
    // because phones are resolved on invitation and not when they are found.
    if (!c.resolves) browser_.setResolveFails(c.name);
    // Set on every pass, because the connector is shared by all the cases.
    connector_.setSendsSucceed(c.sendSucceeds);
    invite(c.name);
    EXPECT_EQ(state().message, kFailed);
    time_.advanceSeconds(c.closedAfter);
    EXPECT_EQ(connector_.openCount(), 0);
  }
}

TEST_F(NearbyDiscoveryTest, EndedInvitationDoesNotReportAgainAtItsTimeOut) {
  search({"Refusing Phone", "Test Phone"});
  connector_.setPeer(addressOf("Refusing Phone"), Peer::refuses);
  invite("Refusing Phone");
  ASSERT_EQ(state().message, kFailed);
  // The second invitation goes out at 2 s and the first one's limit falls at 5 s. If that time-out
  // still reported, it would replace the sent message of the other phone with a failure.
  time_.advance(2s);
  invite("Test Phone");
  ASSERT_EQ(state().message, kSent);
  // Reaches 12 s, past the limits of both invitations at 5 s and 7 s.
  time_.advance(10s);
  EXPECT_EQ(state().message, kSent);
}

TEST_F(NearbyDiscoveryTest, AtMostEightInvitationConnectionsAreOpen) {
  search({"Silent Phone", "Test Phone"});
  connector_.setPeer(addressOf("Silent Phone"), Peer::unanswered);
  // The same phone is invited each time, so the limit counts open connections and not different
  // phones.
  for (int i = 0; i < 8; ++i) invite("Silent Phone");
  EXPECT_EQ(connector_.openCount(), 8);
  invite("Test Phone");  // the ninth is dropped without a word
  EXPECT_EQ(connector_.connections().size(), 8u);
  // The message is empty because the eight are still waiting and the dropped one reports nothing.
  EXPECT_EQ(state().message, "");

  time_.advance(5s);
  EXPECT_EQ(connector_.openCount(), 0);
  // The time-outs have freed the places, so the phone that was turned away before can now be
  // invited.
  invite("Test Phone");
  EXPECT_EQ(state().message, kSent);
}

TEST_F(NearbyDiscoveryTest, PhoneThatLeftTheResultsIsNotContacted) {
  search({"Test Phone"});
  // Kept from while the phone was listed, as a caller may still hold it after the phone has gone;
  // listed() would fail after the withdrawal.
  const NearbyPhone phone = listed("Test Phone");
  browser_.withdraw(sighting("Test Phone"));
  time_.runUntilIdle();
  discovery_->invite(phone, "MacBook Pro", "Mac");
  time_.runUntilIdle();
  EXPECT_TRUE(connector_.connections().empty());
  // The invitation ends before the address lookup, so not even a resolve is started.
  EXPECT_TRUE(browser_.resolved().empty());
  EXPECT_EQ(state().message, "");
}

TEST_F(NearbyDiscoveryTest, InvitationLongerThan1023BytesOrNotUtf8IsNotSent) {
  search({"Test Phone"});
  // Size of the encoded invitation with an empty name. The service name must match the one
  // invite() passes, or the lengths worked out from it would be off.
  const std::size_t overhead =
      PairingInvitation{.serviceName = "MacBook Pro", .name = ""}.encode()->size();
  // Each "x" takes one byte in JSON, so this name brings the encoding to exactly kMaxEncodedBytes,
  // and one more goes over.
  const std::string longest(PairingInvitation::kMaxEncodedBytes - overhead, 'x');
  // The second name is short but holds the byte FF, which UTF-8 does not allow, so it is refused
  // for its content and not its length.
  for (const std::string& name : {longest + "x", std::string("Anna\xFF")}) {
    invite("Test Phone", name);
  }
  EXPECT_TRUE(connector_.connections().empty());
  EXPECT_EQ(state().message, "");

  invite("Test Phone", longest);
  ASSERT_EQ(connector_.connections().size(), 1u);
  // 1023 bytes of JSON plus the closing newline, so the limit does not include the newline.
  EXPECT_EQ(connector_.connections().front().received.size(), 1024u);
  EXPECT_EQ(state().message, kSent);
}

TEST_F(NearbyDiscoveryTest, ReleasingTheDiscoveryStopsTheSearchAndClosesItsConnections) {
  search({"Silent Phone"});
  connector_.setPeer(addressOf("Silent Phone"), Peer::unanswered);
  invite("Silent Phone");
  ASSERT_EQ(connector_.openCount(), 1);
  // The pending time-out holds the discovery until it has run.
  discovery_.reset();
  // Resetting dropped only the test's own reference, so the unanswered connection is still open.
  EXPECT_EQ(connector_.openCount(), 1);
  time_.advance(5s);
  EXPECT_EQ(connector_.openCount(), 0);
  // Only 5 of the 30 search seconds have passed, so the browse was stopped by the release of the
  // discovery and not by its time-out.
  EXPECT_EQ(browser_.runningBrowseCount(), 0);
  // The search time-out holds it only weakly.
  time_.advance(30s);
  // The search time-out has run, found the discovery gone and queued nothing more.
  EXPECT_EQ(time_.pendingCount(), 0u);
}

}  // namespace
}  // namespace tovrane
