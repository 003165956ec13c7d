#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "base/task_queue.h"
#include "platform/stream_connector.h"
#include "reach/p2p/bridged_channel.h"

namespace tovrane {

// Pumps bytes between one open data channel and a plain TCP connection to the host's loopback
// bridge listener, which runs the TLS session with the phone end to end. The direction to the
// phone is flow-controlled by the channel's send buffer.
//
// All its work runs on `queue` (the responder's queue, on which the connector also reports): the
// channel's callbacks only hop onto it. So a drain report can never slip in between reading the
// buffered amount and pausing.
class P2PBridge : public std::enable_shared_from_this<P2PBridge> {
 public:
  static constexpr std::size_t kLargestRead = 16384;
  // Reading pauses above this much in the channel's send buffer.
  static constexpr std::uint64_t kPauseAbove = 1 << 20;
  // Beyond this much waiting for the loopback connection, the link ends.
  static constexpr std::size_t kLongestConnectBacklog = 16 << 20;

  P2PBridge(StreamConnector& connector, std::uint16_t port, std::shared_ptr<BridgedChannel> peer,
            TaskQueue& queue, std::function<void()> onEnd);
  ~P2PBridge();
  P2PBridge(const P2PBridge&) = delete;
  P2PBridge& operator=(const P2PBridge&) = delete;

  // On the queue, once.
  void start();
  // On the queue; later calls do nothing.
  void end();

 private:
  void connected();
  void forwardToListener(std::string bytes);
  void readNext();
  void didReceive(std::string bytes, bool ended, bool failed);
  void resume();

  StreamConnector& connector_;
  const std::uint16_t port_;
  const std::shared_ptr<BridgedChannel> peer_;
  TaskQueue& queue_;
  std::function<void()> onEnd_;

  std::unique_ptr<StreamConnection> connection_;
  bool ready_ = false;
  bool ended_ = false;
  bool paused_ = false;
  std::deque<std::string> waiting_;
  std::size_t waitingBytes_ = 0;
};

}  // namespace tovrane
