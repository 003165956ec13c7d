#include "reach/p2p/ntfy_relay.h"

#include <gtest/gtest.h>

#include <future>
#include <limits>

#include "base/manual_clock.h"
#include "support/ntfy_stand_in.h"

namespace tovrane {
namespace {

using namespace std::chrono_literals;
using test::NtfyStandIn;

// Records every pause instead of sleeping; from the `allowed`-th on, a pause lasts until the
// relay is cancelled, so the test sees the loop stand still.
class RecordedPauses {
 public:
  // With 0 the first pause is held, with 5 the sixth: the count is compared after the new pause
  // has been added. The default is high enough that no pause in these tests is held by it.
  explicit RecordedPauses(std::size_t allowed = 100) : allowed_(allowed) {}

  NtfyRelay::Pause pause() {
    return [this](std::chrono::milliseconds duration, Cancellation& cancellation) {
      bool hold = false;
      {
        std::lock_guard lock(mutex_);
        pauses_.push_back(duration);
        hold = pauses_.size() > allowed_;
        changed_.notify_all();
      }
      // Runs after the lock is released: a held pause lasts until the cancellation, and waitFor()
      // and pauses() need the mutex in the meantime.
      return hold ? cancellation.pause(1h) : !cancellation.cancelled();
    };
  }
  std::vector<std::chrono::milliseconds> waitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    // A timeout is not reported here. The caller gets the shorter list after 10 s, and its own
    // comparison fails instead of the test hanging.
    changed_.wait_for(lock, 10s, [&] { return pauses_.size() >= count; });
    return pauses_;
  }
  std::vector<std::chrono::milliseconds> pauses() {
    std::lock_guard lock(mutex_);
    return pauses_;
  }

 private:
  const std::size_t allowed_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::chrono::milliseconds> pauses_;
};

// Messages and log lines as the relay delivered them, from its threads.
class Received {
 public:
  P2PRelay::MessageHandler handler() {
    return [this](const std::string& topic, const std::string& message) {
      std::lock_guard lock(mutex_);
      messages_.emplace_back(topic, message);
      changed_.notify_all();
    };
  }
  std::function<void(const std::string&)> log() {
    return [this](const std::string& text) {
      std::lock_guard lock(mutex_);
      logs_.push_back(text);
      changed_.notify_all();
    };
  }
  std::vector<std::pair<std::string, std::string>> waitForMessages(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 10s, [&] { return messages_.size() >= count; });
    return messages_;
  }
  std::vector<std::string> logs() {
    std::lock_guard lock(mutex_);
    return logs_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, std::string>> messages_;
  std::vector<std::string> logs_;
};

class NtfyRelayTest : public ::testing::Test {
 protected:
  // The pause function keeps a pointer to the recorder and the log function one to received_, so
  // both have to live as long as the relay built from these options.
  NtfyRelay::Options options(RecordedPauses& pauses) {
    return NtfyRelay::Options{.base = server_.baseURL(),
                              .log = received_.log(),
                              .clock = &clock_,
                              .pause = pauses.pause()};
  }
  // Turns the asynchronous publish into a blocking call: the completion fills a promise, and an
  // empty optional means success.
  std::optional<std::string> publish(NtfyRelay& relay, const std::string& message) {
    std::promise<std::optional<std::string>> result;
    relay.publish("tq-topic", message, [&](std::optional<std::string> failure) {
      result.set_value(std::move(failure));
    });
    // The completion may already have run by now; the promise holds the value until the future is
    // taken.
    auto future = result.get_future();
    EXPECT_EQ(future.wait_for(20s), std::future_status::ready);
    return future.get();
  }
  std::size_t subscribeRequests() {
    std::size_t count = 0;
    // Subscriptions are the GET requests and publishes the POST ones; the comparison adds 1 or 0.
    for (const auto& request : server_.requests()) count += request.method == "GET";
    return count;
  }

  NtfyStandIn server_;
  ManualClock clock_;
  Received received_;
};

TEST_F(NtfyRelayTest, PublishAttemptsAndPauses) {
  const struct {
    std::vector<int> statuses;
    std::optional<std::string> failure;
    std::vector<std::chrono::milliseconds> pauses;
  } cases[] = {
      {{200}, std::nullopt, {}},
      {{201}, std::nullopt, {}},
      {{204}, std::nullopt, {}},
      {{429, 429, 429}, "http 429", {1s, 2s, 3s}},
      {{503, 503, 503}, "http 503", {1s, 2s, 3s}},
      {{404, 404, 404}, "http 404", {1s, 2s, 3s}},
      {{400, 400, 400}, "http 400", {1s, 2s, 3s}},
      {{0, 0, 200}, std::nullopt, {1s, 2s}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statuses[0]);
    RecordedPauses pauses;
    NtfyRelay relay(options(pauses));
    const std::size_t before = server_.requests().size();
    server_.scriptPublishStatuses(c.statuses);
    EXPECT_EQ(publish(relay, "sealed answer"), c.failure);
    EXPECT_EQ(pauses.pauses(), c.pauses);
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size() - before, c.failure ? 3u : c.statuses.size());
    EXPECT_EQ(requests.back().method, "POST");
    EXPECT_EQ(requests.back().target, "/tq-topic");
    EXPECT_EQ(requests.back().body, "sealed answer");
    EXPECT_EQ(requests.back().contentType, "text/plain");
  }
}

TEST_F(NtfyRelayTest, CancellingDuringAPauseAfterAnOverloadEndsThePublish) {
  // Holds the very first pause, so the relay can leave it only by being cancelled.
  RecordedPauses pauses(0);
  server_.scriptPublishStatuses({503});
  std::promise<std::optional<std::string>> result;
  {
    // Leaving this block destroys the relay, and that is the cancellation under test. The promise
    // is declared outside because the completion may run as late as the destructor.
    NtfyRelay relay(options(pauses));
    relay.publish("tq-topic", "x", [&](std::optional<std::string> failure) {
      result.set_value(std::move(failure));
    });
    // Makes sure the 503 has been handled and the pause has begun; otherwise the cancellation
    // could hit the request itself.
    pauses.waitFor(1);
  }
  EXPECT_EQ(result.get_future().get(), "cancelled");
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(NtfyRelayTest, SubscriptionURLAndLineFiltering) {
  // The fraction is cut off and two seconds are taken away as a margin: 1000.9 becomes 1000, then
  // 998.
  EXPECT_EQ(NtfyRelay::subscribeURL("https://relay.test", {"tq-a", "tq-b"}, 1000.9),
            "https://relay.test/tq-a,tq-b/json?since=998");
  // Each of these lines has to be skipped for a different reason: not JSON, not an object, no
  // message, another kind of event, and a message that is not a string.
  server_.setExtraLines({"not json", "[1,2]", R"({"event":"message","topic":"tq-a"})",
                         R"({"event":"poll_request","topic":"tq-a","message":"x"})",
                         R"({"event":"message","topic":"tq-a","message":7})"});
  server_.store("tq-a", "offer one");
  // A topic outside the subscription; its message must not show up among the two expected below.
  server_.store("tq-c", "not ours");
  RecordedPauses pauses;
  NtfyRelay relay(options(pauses));
  const double since = clock_.wallSecondsSince1970();
  auto subscription = relay.subscribe({"tq-a", "tq-b"}, since, received_.handler());
  server_.store("tq-b", "offer two");
  const auto messages = received_.waitForMessages(2);
  EXPECT_EQ(messages, (std::vector<std::pair<std::string, std::string>>{{"tq-a", "offer one"},
                                                                        {"tq-b", "offer two"}}));
  const auto requests = server_.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].target,
            "/tq-a,tq-b/json?since=" + std::to_string(static_cast<std::int64_t>(since) - 2));
  // Skipped lines leave no trace in the log; the connection is its only entry.
  EXPECT_EQ(received_.logs(), std::vector<std::string>{"relay connected"});
}

TEST_F(NtfyRelayTest, ReconnectionBacksOffAndResetsAfterAnyConnectedStream) {
  // Only the 200 opens a stream. The 204 counts as an error although it is a success code, so the
  // pauses go on doubling past it.
  server_.scriptSubscribeStatuses({503, 204, 0, 200, 503, 503});
  // Five pauses pass and the sixth is held, which stops the loop at a known point before the lists
  // are compared.
  RecordedPauses pauses(5);
  NtfyRelay relay(options(pauses));
  auto subscription = relay.subscribe({"tq-a"}, clock_.wallSecondsSince1970(), received_.handler());
  // The first three attempts fail, so an open stream means the fourth has connected. Dropping it
  // must bring the next pause back from 4 s to 1 s.
  ASSERT_TRUE(server_.waitForOpenStreams(1));
  server_.dropStreams();
  // 503, 204, a dropped connection, a stream that ended, 503, 503 (whose pause is held).
  EXPECT_EQ(pauses.waitFor(6), (std::vector<std::chrono::milliseconds>{1s, 2s, 4s, 1s, 2s, 4s}));
  const auto logs = received_.logs();
  EXPECT_EQ(logs[0], "relay error: http 503");
  EXPECT_EQ(logs[1], "relay error: http 204");
  EXPECT_TRUE(logs[2].starts_with("relay error: curl ")) << logs[2];
  EXPECT_EQ(logs[3], "relay connected");
}

// This computer's clock as the stand-in reads it, in whole seconds.
std::int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The "since" of a subscribe request's target.
std::int64_t sinceOf(const std::string& target) {
  // The 6 is the length of "since=".
  return std::stoll(target.substr(target.find("since=") + 6));
}

TEST_F(NtfyRelayTest, ReconnectionAsksFromTheRelaysOwnTimeOfTheLastMessage) {
  // The relay's clock is 100 s behind this computer's: a since taken from the receipt would skip
  // what was posted in between.
  clock_.setWall(WallTime{std::chrono::seconds(unixNow())});
  server_.setClockSkew(-100);
  RecordedPauses pauses;
  NtfyRelay relay(options(pauses));
  auto subscription =
      relay.subscribe({"tq-a"}, clock_.wallSecondsSince1970() - 200, received_.handler());
  ASSERT_TRUE(server_.waitForRequests([](const auto& r) { return !r.empty(); }));
  server_.store("tq-a", "first");
  // The stream may be dropped only after the message has arrived, or the reconnection would still
  // ask from the starting time.
  received_.waitForMessages(1);
  const std::int64_t relayTime = unixNow() - 100;
  server_.dropStreams();
  ASSERT_TRUE(server_.waitForRequests([](const auto& r) { return r.size() >= 2; }));
  const std::string target = server_.requests()[1].target;
  // Adding 2 undoes the margin in the request. With the computer at 1000000 the stamp is 999900
  // and the request asks since 999898; a since taken from the receipt would be off by 100. The
  // tolerance covers seconds that pass between the stamp and relayTime.
  EXPECT_LE(std::abs(sinceOf(target) + 2 - relayTime), 2) << target;
}

// A relay "time" a day or more away from this computer's clock is not taken: the reconnection
// asks from the last believable time, here the receipt of a message without one.
TEST_F(NtfyRelayTest, AnUnbelievableRelayTimeLeavesTheSinceWhereItWas) {
  const std::int64_t now = unixNow();
  // The two extremes would overflow a plain subtraction from the current time; the last two lie
  // one second beyond a day on either side.
  for (const std::int64_t time :
       {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
        std::int64_t{-1}, now + 24 * 3600 + 1, now - 24 * 3600 - 1}) {
    SCOPED_TRACE(time);
    // Set again in each round, because the clock is moved forward further down.
    clock_.setWall(WallTime{std::chrono::seconds(now)});
    const std::string untimed = R"({"event":"message","topic":"tq-a","message":"untimed"})";
    const std::string timed = R"({"event":"message","topic":"tq-a","message":"timed","time":)" +
                              std::to_string(time) + "}";
    // The untimed line comes first: its receipt moves the since from now - 1000 to now, and the
    // timed line must then leave it there.
    server_.setExtraLines({untimed, timed});
    Received received;
    RecordedPauses pauses;
    NtfyRelay relay(options(pauses));
    const std::size_t before = server_.requests().size();
    auto subscription = relay.subscribe({"tq-a"}, now - 1000, received.handler());
    ASSERT_EQ(received.waitForMessages(2).size(), 2u);
    // Separates the time of receipt from that of the reconnection: a since taken at reconnecting
    // would be now + 3 instead of now - 2.
    clock_.advance(5s);
    server_.dropStreams();
    ASSERT_TRUE(server_.waitForRequests([&](const auto& r) { return r.size() >= before + 2; }));
    const std::string target = server_.requests()[before + 1].target;
    EXPECT_EQ(sinceOf(target), now - 2) << target;
    subscription.reset();
  }
}

TEST_F(NtfyRelayTest, CancellingEndsTheStreamOrThePauseWithoutAnotherRequest) {
  for (const bool duringPause : {false, true}) {
    SCOPED_TRACE(duringPause);
    // Holds the first pause for the 503 case; in the other case the stream stays open and no pause
    // is due.
    RecordedPauses pauses(0);
    if (duringPause) server_.scriptSubscribeStatuses({503});
    NtfyRelay relay(options(pauses));
    const std::size_t before = subscribeRequests();
    auto subscription =
        relay.subscribe({"tq-a"}, clock_.wallSecondsSince1970(), received_.handler());
    if (duringPause) {
      pauses.waitFor(1);
    } else {
      ASSERT_TRUE(server_.waitForOpenStreams(1));
    }
    // Dropping the subscription is the cancellation; the relay itself lives on until the end of
    // the round.
    subscription.reset();
    EXPECT_EQ(subscribeRequests() - before, 1u);
    ASSERT_TRUE(server_.waitForOpenStreams(0));
  }
}

}  // namespace
}  // namespace tovrane
