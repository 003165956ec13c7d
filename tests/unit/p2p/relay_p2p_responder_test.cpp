/*
 * Drives the relay responder from both ends with fakes: offers are sealed with P2PSignal and
 * handed to its subscription, and its answers, connections, bridge sockets and log lines are then
 * checked. Nothing waits for real time. The helpers that drive the responder queue work and then
 * run the shared VirtualTime until idle; the same clock stamps the offers and moves the deadlines.
 * A typical case calls listenFor first, because deliver needs a subscription, then offer, then
 * openChannel with the index of the connection that the offer created.
 */
#include "reach/p2p/relay_p2p_responder.h"

#include <gtest/gtest.h>

#include "base/manual_queue.h"
#include "base/uuid.h"
#include "fake_webrtc.h"
#include "platform/fake/fake_stream_connector.h"

namespace tovrane {
namespace {

using namespace std::chrono_literals;

// A relay the test drives: subscriptions are recorded, messages pushed in by the test, and
// publishes answered with what the test set.
class FakeRelay final : public P2PRelay {
 public:
  // `cancelled` is shared with the Handle, so a test can still read it here after the handle is
  // destroyed.
  struct Subscription {
    std::vector<std::string> topics;
    double since;
    MessageHandler onMessage;
    std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
  };
  // Cancelling and merely dropping the handle set the same flag, so a test cannot tell them apart,
  // and doing both does no harm.
  struct Handle final : P2PSubscription {
    explicit Handle(std::shared_ptr<bool> cancelled) : cancelled(std::move(cancelled)) {}
    ~Handle() override { cancel(); }
    void cancel() override { *cancelled = true; }
    std::shared_ptr<bool> cancelled;
  };

  // Answers before returning, so `done` runs inside the caller's own publish call. An empty
  // publishFailure reports success.
  void publish(std::string topic, std::string message, PublishDone done) override {
    published.push_back({topic, message});
    done(publishFailure);
  }
  std::unique_ptr<P2PSubscription> subscribe(std::vector<std::string> topics, double since,
                                             MessageHandler onMessage) override {
    subscriptions.push_back({std::move(topics), since, std::move(onMessage)});
    return std::make_unique<Handle>(subscriptions.back().cancelled);
  }

  // Uses the newest subscription's handler without looking at its topic list or its cancelled
  // flag, so a message on a foreign topic does reach the responder, which has to drop it itself.
  void deliver(const std::string& topic, const std::string& message) {
    ASSERT_FALSE(subscriptions.empty());
    subscriptions.back().onMessage(topic, message);
  }

  std::vector<Subscription> subscriptions;
  std::vector<std::pair<std::string, std::string>> published;
  std::optional<std::string> publishFailure;
};

// Puts the decimal number at the end of a row of zeros, 64 characters in all: device 12 gives 62
// zeros and "12". Different devices thus get different secrets.
std::string tokenHash(int device) {
  std::string hash(64, '0');
  const std::string digits = std::to_string(device);
  hash.replace(64 - digits.size(), digits.size(), digits);
  return hash;
}

class RelayP2PResponderTest : public ::testing::Test {
 public:  // the cases of a table drive the fixture
  RelayP2PResponderTest() {
    webrtc_.script.gatheringComplete = true;
    // The callbacks read the fixture's members when they are called, so a test may still change
    // bridgePort_ after the responder is made.
    responder_ = RelayP2PResponder::make(
        RelayP2PResponder::Parts{.relay = relay_,
                                 .iceServers = {"stun:192.0.2.1:3478"},
                                 .bridgePort = [this] { return bridgePort_; },
                                 .log = [this](const std::string& text) { logs_.push_back(text); },
                                 .queue = queue_,
                                 .clock = time_.clock(),
                                 .webrtc = webrtc_.factory(),
                                 .connector = connector_});
  }

  P2PSignal::Keys keys(int device) { return *P2PSignal::keys(tokenHash(device)); }
  double now() { return time_.clock().wallSecondsSince1970(); }

  void listenFor(int devices) {
    std::vector<std::string> hashes;
    for (int i = 0; i < devices; ++i) hashes.push_back(tokenHash(i));
    responder_->update(hashes);
    // Lets queued work finish, so that the subscription is in place before an offer is delivered.
    time_.runUntilIdle();
  }

  // A fresh offer of `device`, delivered on its topic.
  std::string offer(int device, const std::string& session = newSession()) {
    const auto k = keys(device);
    // Sealed at the virtual time of the call, so it is fresh when delivered. The default session
    // is new on each call and passes the replay check; handing in an earlier session makes a
    // replay.
    const auto text = P2PSignal::seal(P2PSignal::Kind::offer, session, "v=0 offer\r\n", k, now());
    relay_->deliver(k.topic, *text);
    time_.runUntilIdle();
    return session;
  }
  static std::string newSession() { return Uuid::random()->toString(); }

  std::size_t count(const std::string& text) const {
    return static_cast<std::size_t>(std::count(logs_.begin(), logs_.end(), text));
  }

  // Plays the arrival of a data channel on the connection with that index. The channel is kept in
  // channels_ so that a test can raise its events later.
  void openChannel(std::size_t connection) {
    auto channel = std::make_shared<FakeDataChannel>();
    channels_.push_back(channel);
    webrtc_.connections.at(connection)->events.dataChannel(channel);
    time_.runUntilIdle();
  }

  // The order matters: queue_ is built on time_ and connector_ on queue_. responder_ comes last so
  // that it is released first, while the members its callbacks use still exist.
  VirtualTime time_;
  ManualQueue queue_{time_};
  FakeStreamConnector connector_{queue_};
  std::shared_ptr<FakeRelay> relay_ = std::make_shared<FakeRelay>();
  FakeWebRtc webrtc_;
  std::optional<std::uint16_t> bridgePort_ = 47476;
  std::vector<std::string> logs_;
  std::vector<std::shared_ptr<FakeDataChannel>> channels_;
  std::shared_ptr<RelayP2PResponder> responder_;
};

// Of 20 hashes the first 16 are taken, in the order given, and the log gives the number listened
// for, not the number passed in.
TEST_F(RelayP2PResponderTest, ListensForTheFirst16DevicesFromFiveSecondsAgo) {
  listenFor(20);
  ASSERT_EQ(relay_->subscriptions.size(), 1u);
  const auto& subscription = relay_->subscriptions[0];
  ASSERT_EQ(subscription.topics.size(), 16u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(subscription.topics[i], keys(i).topic);
  EXPECT_EQ(subscription.since, now() - 5);
  EXPECT_EQ(logs_, std::vector<std::string>{"listening for 16 paired device(s)"});

  // An empty list ends the old subscription and opens no new one.
  responder_->update({});
  time_.runUntilIdle();
  EXPECT_TRUE(*subscription.cancelled);
  EXPECT_EQ(relay_->subscriptions.size(), 1u);
  EXPECT_EQ(logs_.back(), "listening for 0 paired device(s)");
}

TEST_F(RelayP2PResponderTest, AnswersAnOfferWithASealedAnswerOnTheSameTopic) {
  listenFor(2);
  const std::string session = offer(1);
  EXPECT_EQ(webrtc_.lastIceServers, std::vector<std::string>{"stun:192.0.2.1:3478"});
  ASSERT_EQ(webrtc_.connections.size(), 1u);
  EXPECT_EQ(webrtc_.connections[0]->remoteOffer, "v=0 offer\r\n");
  ASSERT_EQ(relay_->published.size(), 1u);
  EXPECT_EQ(relay_->published[0].first, keys(1).topic);
  // The answer is opened as the device would open it, with a replay memory of its own.
  P2PSignal::SeenMap seen;
  const auto answer =
      P2PSignal::open(relay_->published[0].second, P2PSignal::Kind::answer, keys(1), now(), seen);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->session, session);
  EXPECT_EQ(answer->sdp, "v=0 answer with candidates\r\n");
  EXPECT_EQ(logs_, (std::vector<std::string>{"listening for 2 paired device(s)", "offer received",
                                             "answer sent"}));

  // The answer comes back through the subscription and is no offer.
  relay_->deliver(keys(1).topic, relay_->published[0].second);
  time_.runUntilIdle();
  EXPECT_EQ(count("offer received"), 1u);
}

TEST_F(RelayP2PResponderTest, DropsSilentlyWhatIsNotAFreshOfferOfAListenedDevice) {
  listenFor(1);
  // Sealed correctly, but with the keys of device 5, which is not listened for.
  const auto other = keys(5);
  const auto sealed =
      P2PSignal::seal(P2PSignal::Kind::offer, newSession(), "v=0\r\n", other, now());
  relay_->deliver(other.topic, *sealed);      // topic not listened to
  relay_->deliver(keys(0).topic, *sealed);    // another key's envelope
  relay_->deliver(keys(0).topic, "garbage");  // not an envelope
  time_.runUntilIdle();
  // The single line is the one from listenFor; the dropped messages log nothing.
  EXPECT_EQ(logs_.size(), 1u);
  EXPECT_TRUE(webrtc_.connections.empty());

  const std::string session = offer(0);
  // Five seconds exceed the three-second interval per topic, so only the repeated session can be
  // what drops the second offer.
  time_.advanceSeconds(5);
  offer(0, session);  // a replay
  EXPECT_EQ(count("offer received"), 1u);
}

TEST_F(RelayP2PResponderTest, OneOfferPerTopicEveryThreeSeconds) {
  listenFor(2);
  offer(0);
  time_.advanceSeconds(2);
  offer(0);
  offer(1);  // another topic has its own interval
  // The offer at 2 s is logged but gets no connection: three lines, two connections.
  EXPECT_EQ(count("offer received"), 3u);
  EXPECT_EQ(webrtc_.connections.size(), 2u);
  // This is 3 s after the accepted offer but only 1 s after the dropped one, so a dropped offer
  // does not restart the interval, and exactly 3 s is enough.
  time_.advanceSeconds(1);
  offer(0);
  EXPECT_EQ(webrtc_.connections.size(), 3u);
}

TEST_F(RelayP2PResponderTest, AtMostThreeLiveSessionsAndARefusedPeerDropsTheOffer) {
  listenFor(5);
  // Each offer has its own topic, so the three-second interval plays no part and the fourth offer
  // meets only the session limit.
  for (int device = 0; device < 4; ++device) offer(device);
  EXPECT_EQ(count("offer received"), 4u);
  EXPECT_EQ(webrtc_.connections.size(), 3u);

  // The failed link frees a slot. Without that, the next offer would be dropped by the limit of
  // three and the refusal would go untested.
  webrtc_.connections[0]->events.failed();
  time_.runUntilIdle();
  EXPECT_EQ(count("link closed"), 1u);
  webrtc_.refuse = true;
  offer(4);
  // The vector keeps ended connections, so 3 means that none was added. No further "link closed"
  // appears for an offer that got no connection.
  EXPECT_EQ(webrtc_.connections.size(), 3u);
  EXPECT_EQ(count("link closed"), 1u);
}

TEST_F(RelayP2PResponderTest, AnswerFailuresAreLoggedAndCloseTheSession) {
  // `log` is the line expected between "offer received" and "link closed". The cases share one
  // responder and one set of fakes, so each case has to be undone before the next.
  const struct {
    const char* name;
    std::function<void(RelayP2PResponderTest&)> arrange;
    std::string log;
  } cases[] = {
      {"relay refused", [](auto& t) { t.relay_->publishFailure = "http 503"; },
       "answer failed: http 503"},
      {"negotiation",
       [](auto& t) {
         t.webrtc_.script.answer = {std::nullopt, std::nullopt};
       },
       "answer failed: negotiation answer"},
      {"answer too long to seal",
       [](auto& t) {
         // Makes 6000 characters between '!' and 'z' that compress poorly, the same ones on each
         // run. The first state is 1015568748; its top byte is 60, which gives ']'.
         std::string noise;
         std::uint32_t state = 1;
         for (int i = 0; i < 6000; ++i) {
           state = state * 1664525u + 1013904223u;
           noise += static_cast<char>('!' + (state >> 24) % 90);
         }
         t.webrtc_.script.localDescription = noise;
       },
       "answer failed: signaling"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    logs_.clear();
    c.arrange(*this);
    listenFor(1);
    offer(0);
    EXPECT_EQ(logs_, (std::vector<std::string>{"listening for 1 paired device(s)", "offer received",
                                               c.log, "link closed"}));
    EXPECT_EQ(webrtc_.connections.back()->closeCount, 1);
    // Lets the interval of this topic pass; otherwise the next case's offer would be dropped
    // before it could reach its failure.
    time_.advanceSeconds(3);
    webrtc_.script = {};
    webrtc_.script.gatheringComplete = true;
    relay_->publishFailure.reset();
  }
}

TEST_F(RelayP2PResponderTest, ALinkThatNeverOpensEndsAfter40Seconds) {
  listenFor(1);
  offer(0);
  // No channel ever opens. Nothing happens at 39.9 s, and the next tenth of a second reaches the
  // limit, which counts from the offer.
  time_.advanceSeconds(39.9);
  EXPECT_EQ(count("link closed"), 0u);
  time_.advanceSeconds(0.1);
  EXPECT_EQ(count("link closed"), 1u);
  EXPECT_EQ(webrtc_.connections[0]->closeCount, 1);
}

TEST_F(RelayP2PResponderTest, AnOpenChannelIsBridgedOnce) {
  listenFor(1);
  offer(0);
  openChannel(0);
  EXPECT_EQ(count("link open"), 1u);
  ASSERT_EQ(connector_.connections().size(), 1u);
  EXPECT_EQ(connector_.connections()[0].to, (SocketAddress{"127.0.0.1", 0, 47476}));
  // A second opening signal for the same channel must not make a second bridge connection.
  channels_[0]->events().opened();
  time_.runUntilIdle();
  EXPECT_EQ(connector_.connections().size(), 1u);
  // Well past the 40 seconds after which an unopened link would end.
  time_.advanceSeconds(60);
  EXPECT_EQ(count("link closed"), 0u) << "a bridged link does not expire";

  channels_[0]->events().closed();
  time_.runUntilIdle();
  EXPECT_EQ(count("link closed"), 1u);
  EXPECT_EQ(connector_.openCount(), 0);
}

TEST_F(RelayP2PResponderTest, WithoutABridgePortAnOpenChannelStaysUnbridgedAndDoesNotExpire) {
  bridgePort_.reset();
  listenFor(1);
  offer(0);
  openChannel(0);
  // With no port there is nothing to connect to, so "link open" is not logged, but the channel's
  // arrival still lifts the 40-second limit.
  EXPECT_EQ(count("link open"), 0u);
  time_.advanceSeconds(60);
  EXPECT_EQ(count("link closed"), 0u);
}

TEST_F(RelayP2PResponderTest, StoppingEndsEveryLinkWithoutLoggingAndLeavesTheRelay) {
  listenFor(2);
  offer(0);
  offer(1);
  openChannel(0);
  openChannel(1);
  ASSERT_EQ(connector_.openCount(), 2);
  responder_->stop();
  // The test's reference is dropped before the queue runs, so the closing work must finish without
  // it.
  responder_.reset();
  time_.runUntilIdle();
  EXPECT_EQ(connector_.openCount(), 0);
  for (const auto& connection : webrtc_.connections) EXPECT_EQ(connection->closeCount, 1);
  EXPECT_TRUE(*relay_->subscriptions[0].cancelled);
  EXPECT_EQ(count("link closed"), 0u);
}

}  // namespace
}  // namespace tovrane
