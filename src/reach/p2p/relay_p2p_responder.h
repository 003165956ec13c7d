#pragma once

#include <map>
#include <memory>

#include "base/clock.h"
#include "base/task_queue.h"
#include "platform/stream_connector.h"
#include "reach/p2p/p2p_bridge.h"
#include "reach/p2p/p2p_peer.h"
#include "reach/p2p/p2p_relay.h"
#include "reach/p2p/signal_envelope.h"
#include "reach/p2p_responder.h"

namespace tovrane {

// The P2P responder: listens on the relay for the sealed offers of up to 16 paired devices,
// answers each with a WebRTC peer and, once the phone's data channel is open, bridges it to the
// loopback bridge listener. The phone then signs in inside the bridged TLS session like any
// other; the responder never decides who it is.
//
// Everything runs on `queue`; relay messages, WebRTC events and publishes hop onto it.
class RelayP2PResponder final : public P2PResponder,
                                public std::enable_shared_from_this<RelayP2PResponder> {
 public:
  struct Parts {
    std::shared_ptr<P2PRelay> relay;
    std::vector<std::string> iceServers;
    std::function<std::optional<std::uint16_t>()> bridgePort;
    std::function<void(const std::string& text)> log;
    TaskQueue& queue;
    const Clock& clock;
    WebRtcConnectionFactory webrtc;
    // For the bridges, which take its callbacks on any thread.
    StreamConnector& connector;
  };

  static constexpr std::size_t kLongestDeviceList = 16;
  static constexpr std::size_t kMostLiveSessions = 3;
  static constexpr std::chrono::seconds kOfferInterval{3};
  static constexpr std::chrono::seconds kGatherTimeout{5};
  static constexpr std::chrono::seconds kOpenDeadline{40};
  static constexpr double kSubscriptionLookBack = 5;

  static std::shared_ptr<RelayP2PResponder> make(Parts parts);
  // The host's factory: each responder on an ntfy relay at the setup's base URL, working on
  // `queue`.
  static P2PResponderFactory factory(TaskQueue& queue, StreamConnector& connector,
                                     WebRtcConnectionFactory webrtc);
  explicit RelayP2PResponder(Parts parts);
  ~RelayP2PResponder() override;

  void update(std::vector<std::string> tokenHashes) override;
  void stop() override;

 private:
  struct Session {
    std::shared_ptr<P2PPeer> peer;
    std::shared_ptr<P2PBridge> bridge;
  };

  void onQueue(std::function<void(RelayP2PResponder&)> work);
  void applySecrets(const std::vector<std::string>& tokenHashes);
  void handleMessage(const std::string& topic, const std::string& message);
  void publishAnswer(const std::string& id, const P2PSignal::Keys& keys,
                     const std::string& offerSession, const P2PPeer::Answer& answer);
  void linkOpened(const std::string& id);
  void expireIfPending(const std::string& id);
  void removeSession(const std::string& id);
  void stopOnQueue();
  void log(const std::string& text) const;

  Parts parts_;
  std::map<std::string, P2PSignal::Keys> keysByTopic_;
  std::map<std::string, P2PSignal::SeenMap> seen_;
  std::unique_ptr<P2PSubscription> subscription_;
  std::map<std::string, Session> sessions_;
  std::map<std::string, std::chrono::nanoseconds> lastOffer_;
};

}  // namespace tovrane
