// The P2P answerer behind the namespaced router (miniupnpd on it), asking a classic STUN server
// on the internet side: the answer carries the router's public address as a server-reflexive
// candidate and goes out once that candidate is in, while gathering still waits on an address
// whose STUN answers never come back. No TCP candidate is offered, and the router holds no
// forward that libnice asked for.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/manual_queue.h"
#include "integration/p2p/p2p_phone.h"
#include "integration/router/router_netns.h"
#include "reach/p2p/p2p_peer.h"
#include "reach/webrtc/gst_webrtc.h"

namespace tovrane::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kClassicStunServer = "stun:100.128.0.1:3479";
// A second address of the computer: its STUN requests leave through the router, but the router
// has no route back to it, so they are never answered and gathering stays open for seconds.
constexpr const char* kUnansweredAddress = "10.99.0.2";

// Whether gathering had completed when the answer's description was read.
class ReadWatchingConnection final : public WebRtcConnection {
 public:
  explicit ReadWatchingConnection(std::unique_ptr<WebRtcConnection> inner)
      : inner_(std::move(inner)) {}

  void setEvents(Events events) override { inner_->setEvents(std::move(events)); }
  void setRemoteOffer(const std::string& sdp, Completion done) override {
    inner_->setRemoteOffer(sdp, std::move(done));
  }
  void createAnswer(std::function<void(AnswerResult result)> done) override {
    inner_->createAnswer(std::move(done));
  }
  void setLocalAnswer(const std::string& sdp, Completion done) override {
    inner_->setLocalAnswer(sdp, std::move(done));
  }
  bool gatheringIsComplete() const override { return inner_->gatheringIsComplete(); }
  std::optional<std::string> localDescription() const override {
    completeWhenRead_ = inner_->gatheringIsComplete();
    return inner_->localDescription();
  }
  void close() override { inner_->close(); }

  std::optional<bool> completeWhenRead() const { return completeWhenRead_; }

 private:
  const std::unique_ptr<WebRtcConnection> inner_;
  mutable std::optional<bool> completeWhenRead_;
};

std::vector<std::string> candidates(const std::string& sdp) {
  std::vector<std::string> lines;
  std::istringstream text(sdp);
  for (std::string line; std::getline(text, line);) {
    if (line.starts_with("a=candidate")) lines.push_back(line);
  }
  return lines;
}

class P2PBehindRouter : public RouterNetnsTest {
 protected:
  void SetUp() override {
    startRouter({.natpmp = false, .upnp = true});
    stun_ = std::make_unique<SpawnedProcess>(
        std::vector<std::string>{"/usr/bin/env", "ip", "netns", "exec", "isp", "/usr/bin/python3",
                                 TOVRANE_CLASSIC_STUN_RESPONDER, "100.128.0.1", "3479"});
    ASSERT_TRUE(stun_->waitForLine("ready", 10s)) << "the classic STUN responder did not start";
    run(std::string("ip address add ") + kUnansweredAddress + "/32 dev eth0");
  }
  void TearDown() override {
    std::system((std::string("ip address del ") + kUnansweredAddress + "/32 dev eth0").c_str());
    stun_.reset();
    RouterNetnsTest::TearDown();
  }

  std::unique_ptr<SpawnedProcess> stun_;
};

TEST_F(P2PBehindRouter, AnswersOnceTheServerReflexiveCandidateIsInWithoutTcpOrRouterForwards) {
  GstWebRtc webrtc;
  ReadWatchingConnection* watched = nullptr;
  const WebRtcConnectionFactory factory = [&](const std::vector<std::string>& iceServers) {
    auto inner = webrtc.connect(iceServers);
    if (!inner) return std::unique_ptr<WebRtcConnection>();
    auto connection = std::make_unique<ReadWatchingConnection>(std::move(inner));
    watched = connection.get();
    return std::unique_ptr<WebRtcConnection>(std::move(connection));
  };
  // The peer's waits run on virtual time: only the early end after the first server-reflexive
  // candidate is let through, never the gathering limit.
  VirtualTime time;
  ManualQueue timers(time);
  auto peer = P2PPeer::make(factory, {kClassicStunServer}, 5s, timers);
  ASSERT_TRUE(peer);

  P2PPhone phone("", {"--stdio"});
  const auto offer = phone.next("offer");
  ASSERT_TRUE(offer);
  std::promise<P2PPeer::Answer> answered;
  peer->acceptOffer(offer->value("sdp", ""),
                    [&](P2PPeer::Answer answer) { answered.set_value(std::move(answer)); });
  // Two waits pending: the gathering limit, and the short one the first srflx candidate started.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (time.pendingCount() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(time.pendingCount(), 2u) << "no server-reflexive candidate";
  time.advance(P2PPeer::kAfterPublicCandidate);
  auto result = answered.get_future();
  ASSERT_EQ(result.wait_for(0s), std::future_status::ready) << "no answer after the early end";
  const auto answer = result.get();
  ASSERT_TRUE(answer.sdp) << answer.failure;

  const auto lines = candidates(*answer.sdp);
  const auto has = [&lines](const std::string& part) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(part) != std::string::npos;
    });
  };
  EXPECT_TRUE(has(std::string(" ") + kRouterWANAddress + " ")) << *answer.sdp;
  EXPECT_TRUE(has("typ srflx")) << *answer.sdp;
  EXPECT_TRUE(has(std::string(" ") + kUnansweredAddress + " ")) << *answer.sdp;
  EXPECT_FALSE(has(" TCP ") || has(" tcp ")) << *answer.sdp;
  ASSERT_TRUE(watched && watched->completeWhenRead());
  EXPECT_FALSE(*watched->completeWhenRead()) << "the answer waited for the whole gathering";

  // Once gathering has run its course, libnice has had every chance to ask the router for a
  // forward.
  const auto gathered = std::chrono::steady_clock::now() + 30s;
  while (!watched->gatheringIsComplete() && std::chrono::steady_clock::now() < gathered) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(watched->gatheringIsComplete());
  const std::string mappings = upnpList();
  EXPECT_EQ(mappings.find("libnice"), std::string::npos) << mappings;
  peer->close();
}

}  // namespace
}  // namespace tovrane::test
