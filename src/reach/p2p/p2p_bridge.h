#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/stream_connector.h"
#include "reach/p2p/bridged_channel.h"

namespace tovrane {

// Pumps bytes between one open data channel and a plain TCP connection to the host's loopback
// bridge listener, which runs the TLS session with the phone end to end. The direction to the
// phone is flow-controlled by the channel's send buffer.
//
// Every event is handled on the thread that reports it: a message from the channel goes to the
// listener on the WebRTC thread that delivers it, and bytes from the listener go to the channel
// on the connector's thread. A hop onto another queue would add a thread wake-up to each
// message. The lock keeps the bridge's state whole; at most one read is outstanding, so the
// listener's bytes keep their order.
class P2PBridge : public std::enable_shared_from_this<P2PBridge> {
 public:
  static constexpr std::size_t kLargestRead = 16384;
  // Reading pauses above this much in the channel's send buffer.
  static constexpr std::uint64_t kPauseAbove = 1 << 20;
  // Beyond this much waiting for the loopback connection, the link ends.
  static constexpr std::size_t kLongestConnectBacklog = 16 << 20;

  P2PBridge(StreamConnector& connector, std::uint16_t port, std::shared_ptr<BridgedChannel> peer,
            std::function<void()> onEnd);
  ~P2PBridge();
  P2PBridge(const P2PBridge&) = delete;
  P2PBridge& operator=(const P2PBridge&) = delete;

  // Once.
  void start();
  // From any thread; later calls do nothing.
  void end();

 private:
  void connected();
  // From the channel's thread, or start()'s for the messages that came before it.
  void forwardToListener(std::string bytes);
  // Under the lock, once ready.
  void sendToListener(std::string bytes);
  void readNext();
  void didReceive(std::string bytes, bool ended, bool failed);
  void resume();

  StreamConnector& connector_;
  const std::uint16_t port_;
  const std::shared_ptr<BridgedChannel> peer_;

  std::mutex mutex_;
  std::unique_ptr<StreamConnection> connection_;
  bool ready_ = false;
  bool ended_ = false;
  bool overflowed_ = false;
  bool paused_ = false;
  std::deque<std::string> waiting_;
  std::size_t waitingBytes_ = 0;
  std::function<void()> onEnd_;
};

}  // namespace tovrane
