/*
 * Drives the answering peer with a scripted connection and a virtual clock, so its time limits are
 * measured exactly and without waiting. An offer passes through the remote offer, the created
 * answer and the local answer, then waits for candidate gathering before the answer callback runs.
 * The data channel arrives separately as a connection event, and its own events become the peer's
 * open, data, drain and close callbacks. The script has to be set before makePeer(), because the
 * connection copies it when made.
 */
#include "reach/p2p/p2p_peer.h"

#include <gtest/gtest.h>

#include "base/manual_queue.h"
#include "fake_webrtc.h"

namespace tovrane {
namespace {

using namespace std::chrono_literals;

const std::string kHostCandidate = "a=candidate:1 1 UDP 2015363327 10.0.0.2 40000 typ host";
// The srflx type is an address learned from a STUN server; it stands for the public candidate that
// shortens the wait.
const std::string kPublicCandidate =
    "a=candidate:2 1 UDP 1015022079 203.0.113.9 40001 typ srflx raddr 10.0.0.2 rport 40000";

class P2PPeerTest : public ::testing::Test {
 protected:
  std::shared_ptr<P2PPeer> makePeer() {
    auto peer = P2PPeer::make(webrtc_.factory(), {"stun:192.0.2.1:3478"}, 5s, timers_);
    EXPECT_TRUE(peer);
    return peer;
  }
  // Always the newest connection. Its state stays readable after the peer is gone, because webrtc_
  // shares ownership of it.
  FakeWebRtcConnection::State& connection() { return *webrtc_.connections.back(); }

  // Starts an answer and records when it came.
  void accept(P2PPeer& peer) {
    // The callback can run before acceptOffer returns, when gathering is already complete.
    peer.acceptOffer("v=0 offer\r\n", [this](P2PPeer::Answer answer) {
      answer_ = std::move(answer);
      answeredAt_ = time_.clock().uptime();
    });
  }
  std::chrono::nanoseconds answerDelay() const { return *answeredAt_ - start_; }

  void openChannel(bool open) {
    channel_ = std::make_shared<FakeDataChannel>();
    channel_->open = open;
    // The test keeps its own reference, so it can go on raising channel events after handing the
    // channel over.
    connection().events.dataChannel(channel_);
  }

  VirtualTime time_;
  ManualQueue timers_{time_};
  FakeWebRtc webrtc_;
  std::shared_ptr<FakeDataChannel> channel_;
  std::optional<P2PPeer::Answer> answer_;
  std::optional<std::chrono::nanoseconds> answeredAt_;
  const std::chrono::nanoseconds start_ = time_.clock().uptime();
};

TEST_F(P2PPeerTest, EmptyIceServerListReachesTheImplementationEmpty) {
  P2PPeer::make(webrtc_.factory(), {}, 5s, timers_);
  EXPECT_TRUE(webrtc_.lastIceServers.empty());
  // A factory that returns no connection must yield a null peer, not one without a connection.
  webrtc_.refuse = true;
  EXPECT_FALSE(P2PPeer::make(webrtc_.factory(), {}, 5s, timers_));
}

TEST_F(P2PPeerTest, AnswerWaitsForGatheringWithAnEarlyEndAfterThePublicCandidate) {
  const struct {
    const char* name;
    bool completeBefore;
    std::vector<std::string> candidates;
    std::optional<std::chrono::milliseconds> completeAfter;
    std::chrono::milliseconds expectedDelay;
    // Timers pending once the candidates are in: none if gathering was complete, one for the 5 s
    // limit, two when a public candidate has armed the shorter 600 ms wait as well.
    std::size_t timers;
  } cases[] = {
      {"already complete", true, {}, std::nullopt, 0ms, 0},
      {"completes", false, {kHostCandidate}, 1200ms, 1200ms, 1},
      {"public candidate", false, {kHostCandidate, kPublicCandidate}, std::nullopt, 600ms, 2},
      {"second public candidate arms nothing",
       false,
       {kPublicCandidate, kHostCandidate, kPublicCandidate},
       std::nullopt,
       600ms,
       2},
      {"host candidates only", false, {kHostCandidate, "a=candidate:x"}, std::nullopt, 5000ms, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    webrtc_.script.gatheringComplete = c.completeBefore;
    answer_.reset();
    auto peer = makePeer();
    // The clock runs on from case to case, so each delay is measured from its own start.
    const auto started = time_.clock().uptime();
    accept(*peer);
    for (const auto& line : c.candidates) connection().events.candidate(line);
    EXPECT_EQ(time_.pendingCount(), c.timers);
    if (c.completeAfter) {
      time_.advance(*c.completeAfter);
      connection().completeGathering();
    }
    // Goes past the 5 s limit, so even the case with host candidates only must have its answer by
    // then.
    time_.advance(6s);
    ASSERT_TRUE(answer_);
    // The text returned is the local description, which holds the gathered candidates; the created
    // answer on the next line goes only to the connection.
    EXPECT_EQ(answer_->sdp, "v=0 answer with candidates\r\n");
    EXPECT_EQ(connection().localAnswer, "v=0 answer\r\n");
    EXPECT_EQ(*answeredAt_ - started, c.expectedDelay);
    // Lets leftover timers run out, so the next case counts its own from zero.
    time_.runUntilIdle();
  }
}

TEST_F(P2PPeerTest, NegotiationFailuresAndTheAnswerWithoutLocalDescription) {
  const struct {
    const char* name;
    std::function<void(FakeWebRtcConnection::Script&)> script;
    std::optional<std::string> sdp;
    // Empty when negotiation succeeds. Without a local description the created answer is returned
    // instead, and that is not a failure; with neither answer nor error the peer supplies a text
    // of its own.
    std::string failure;
  } cases[] = {
      {"remote refused", [](auto& s) { s.remoteError = "bad offer"; }, std::nullopt, "bad offer"},
      {"answer error",
       [](auto& s) {
         s.answer = {std::nullopt, "no answer"};
       },
       std::nullopt, "no answer"},
      {"neither answer nor error",
       [](auto& s) {
         s.answer = {std::nullopt, std::nullopt};
       },
       std::nullopt, "negotiation answer"},
      {"local refused", [](auto& s) { s.localError = "bad answer"; }, std::nullopt, "bad answer"},
      {"no local description", [](auto& s) { s.localDescription.reset(); }, "v=0 answer\r\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from the defaults again, so the change made by one case does not reach the next.
    webrtc_.script = {};
    // With gathering complete the answer comes within accept(), and the clock need not move.
    webrtc_.script.gatheringComplete = true;
    c.script(webrtc_.script);
    answer_.reset();
    auto peer = makePeer();
    accept(*peer);
    ASSERT_TRUE(answer_);
    EXPECT_EQ(answer_->sdp, c.sdp);
    EXPECT_EQ(answer_->failure, c.failure);
  }
}

TEST_F(P2PPeerTest, ChannelOpenReportedAtOnceOrOnItsEvent) {
  auto peer = makePeer();
  int opens = 0;
  peer->setOnOpen([&] { ++opens; });
  openChannel(true);
  EXPECT_EQ(opens, 1);
  // A second channel takes the place of the first: channelIsOpen() now speaks for this one, which
  // opens only with its event.
  openChannel(false);
  EXPECT_EQ(opens, 1);
  EXPECT_FALSE(peer->channelIsOpen());
  channel_->open = true;
  channel_->events().opened();
  EXPECT_EQ(opens, 2);
  EXPECT_TRUE(peer->channelIsOpen());
}

TEST_F(P2PPeerTest, TheLinkEndsOnceWhicheverSideEndsIt) {
  std::vector<std::string> reasons;
  {
    auto peer = makePeer();
    peer->setOnClose([&](const std::string& reason) { reasons.push_back(reason); });
    openChannel(true);
    // The first cause gives the reason; the two connection events after it must not be reported.
    channel_->events().closed();
    connection().events.failed();
    connection().events.closed();
    EXPECT_EQ(reasons, std::vector<std::string>{"channel closed"});
    // The connection of a link ended by an event is still released, once.
    peer->close();
    peer->close();
    EXPECT_EQ(connection().closeCount, 1);
    EXPECT_EQ(channel_->closeCount, 1);
  }
  reasons.clear();
  {
    auto peer = makePeer();
    peer->setOnClose([&](const std::string& reason) { reasons.push_back(reason); });
    connection().events.failed();
    EXPECT_EQ(reasons, std::vector<std::string>{"ICE failed"});
  }
  reasons.clear();
  {
    auto peer = makePeer();
    peer->setOnClose([&](const std::string& reason) { reasons.push_back(reason); });
    // A close asked for by the owner is not reported back, even when the connection's closed event
    // follows.
    peer->close();
    connection().events.closed();
    EXPECT_TRUE(reasons.empty());
    EXPECT_EQ(connection().closeCount, 1);
  }
  EXPECT_TRUE(connection().destroyed);
}

TEST_F(P2PPeerTest, DrainIsAnAmountAtOrBelow262143) {
  auto peer = makePeer();
  openChannel(true);
  int drains = 0;
  peer->setOnBufferDrained([&] { ++drains; });
  // One byte above the mark is not a drain yet; the next amount, 262143, is.
  channel_->events().bufferedAmount(262144);
  EXPECT_EQ(drains, 0);
  channel_->events().bufferedAmount(262143);
  EXPECT_EQ(drains, 1);
}

TEST_F(P2PPeerTest, MessagesBeforeTheDataHandlerAreKeptInOrderUpTo1MiB) {
  auto peer = makePeer();
  std::vector<std::string> reasons;
  peer->setOnClose([&](const std::string& reason) { reasons.push_back(reason); });
  openChannel(true);
  channel_->events().message("client");
  channel_->events().message("hello");
  std::vector<std::string> received;
  // Setting the handler delivers the two kept messages at once and in order, so "after" comes
  // last.
  peer->setOnData([&](std::string bytes) { received.push_back(std::move(bytes)); });
  channel_->events().message("after");
  EXPECT_EQ(received, (std::vector<std::string>{"client", "hello", "after"}));
  EXPECT_TRUE(reasons.empty());

  auto flooded = makePeer();
  flooded->setOnClose([&](const std::string& reason) { reasons.push_back(reason); });
  // Reaches the second peer, as connection() is now its connection; the first keeps its own
  // channel.
  openChannel(true);
  // Exactly 1048576 bytes may wait without a handler; the one byte sent next goes over and ends
  // the link.
  channel_->events().message(std::string(1 << 20, 'a'));
  EXPECT_TRUE(reasons.empty());
  channel_->events().message("b");
  EXPECT_EQ(reasons.size(), 1u);
}

}  // namespace
}  // namespace tovrane
