/*
 * Replaces the WebRTC layer so a test can play out negotiation and data channel traffic by hand.
 * The factory makes connections that each take a copy of the current script, and a connection
 * answers every negotiation call from that copy before the call returns. Events run the other way:
 * the code under test hands its handlers over with setEvents, and the test then calls them through
 * the shared state.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "reach/p2p/webrtc_connection.h"

namespace tovrane {

// A data channel whose state and buffer the test sets, recording what is sent on it.
class FakeDataChannel final : public WebRtcDataChannel {
 public:
  void setEvents(Events events) override { events_ = std::move(events); }
  bool isOpen() const override { return open; }
  std::uint64_t bufferedAmount() const override { return buffered; }
  bool send(std::string_view bytes) override {
    sent.emplace_back(bytes);
    // Grows even when sendsSucceed is false, and nothing here lowers it: a test that wants a drain
    // sets buffered itself.
    buffered += bytes.size();
    return sendsSucceed;
  }
  void close() override { ++closeCount; }

  const Events& events() const { return events_; }

  bool open = true;
  std::uint64_t buffered = 0;
  bool sendsSucceed = true;
  std::vector<std::string> sent;
  int closeCount = 0;

 private:
  Events events_;
};

// A scripted peer connection: each negotiation step completes at once with what the test set.
// What it saw lives in a state that outlives it.
class FakeWebRtcConnection final : public WebRtcConnection {
 public:
  struct Script {
    std::optional<std::string> remoteError;
    AnswerResult answer{std::string("v=0 answer\r\n"), std::nullopt};
    std::optional<std::string> localError;
    bool gatheringComplete = false;
    // Differs from the text of answer, so a test can tell which of the two the peer passed on.
    std::optional<std::string> localDescription = std::string("v=0 answer with candidates\r\n");
  };
  struct State {
    Script script;
    Events events;
    std::string remoteOffer;
    std::string localAnswer;
    int closeCount = 0;
    bool destroyed = false;

    void completeGathering() {
      // Set before the event is raised, so a handler that asks gatheringIsComplete() already sees
      // true.
      script.gatheringComplete = true;
      if (events.gatheringComplete) events.gatheringComplete();
    }
  };

  explicit FakeWebRtcConnection(std::shared_ptr<State> state) : state_(std::move(state)) {}
  ~FakeWebRtcConnection() override { state_->destroyed = true; }

  void setEvents(Events events) override { state_->events = std::move(events); }
  void setRemoteOffer(const std::string& sdp, Completion done) override {
    state_->remoteOffer = sdp;
    done(state_->script.remoteError);
  }
  void createAnswer(std::function<void(AnswerResult)> done) override {
    done(state_->script.answer);
  }
  void setLocalAnswer(const std::string& sdp, Completion done) override {
    state_->localAnswer = sdp;
    done(state_->script.localError);
  }
  bool gatheringIsComplete() const override { return state_->script.gatheringComplete; }
  std::optional<std::string> localDescription() const override {
    return state_->script.localDescription;
  }
  void close() override { ++state_->closeCount; }

 private:
  std::shared_ptr<State> state_;
};

// Makes scripted connections and keeps the state of each.
class FakeWebRtc {
 public:
  WebRtcConnectionFactory factory() {
    return [this](const std::vector<std::string>& iceServers) -> std::unique_ptr<WebRtcConnection> {
      // Noted before the refusal below, so the list can be checked even when no connection is
      // made.
      lastIceServers = iceServers;
      if (refuse) return nullptr;
      auto state = std::make_shared<FakeWebRtcConnection::State>();
      // A copy: later changes to script reach only connections made afterwards.
      state->script = script;
      connections.push_back(state);
      return std::make_unique<FakeWebRtcConnection>(state);
    };
  }

  FakeWebRtcConnection::Script script;
  bool refuse = false;
  std::vector<std::string> lastIceServers;
  std::vector<std::shared_ptr<FakeWebRtcConnection::State>> connections;
};

}  // namespace tovrane
