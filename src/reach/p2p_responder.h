#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovrane {

// Serves phones on the internet without a router mapping: listens on the signalling relay for
// sealed offers of the paired devices, answers them with a WebRTC data channel and bridges each
// channel to the host's loopback TLS listener. All its work runs on its own queue; every call
// here only queues work and returns, so it may be made from any thread.
class P2PResponder {
 public:
  virtual ~P2PResponder() = default;

  // The token hashes of the paired devices, newest pairing first; the responder listens for
  // the first 16.
  virtual void update(std::vector<std::string> tokenHashes) = 0;
  // Ends the relay subscription, every bridge and every link.
  virtual void stop() = 0;
};

// What the host hands a new responder.
struct P2PResponderSetup {
  // Base URL of the publish/subscribe relay used for signalling.
  std::string relayBaseURL{};
  // "stun:" URLs handed to every answerer.
  std::vector<std::string> iceServers{};
  // The port of the loopback bridge listener, or none while it is not ready or the host is gone.
  // Called on the responder's queue.
  std::function<std::optional<std::uint16_t>()> bridgePort{};
  // Log texts of the responder and its relay client; called from their threads.
  std::function<void(const std::string& text)> log{};
};

// Made when the route is switched on. Shared, because work queued by stop() may still run after
// the host has dropped its reference.
using P2PResponderFactory = std::function<std::shared_ptr<P2PResponder>(P2PResponderSetup setup)>;

}  // namespace tovrane
