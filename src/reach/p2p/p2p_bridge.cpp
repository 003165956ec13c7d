#include "reach/p2p/p2p_bridge.h"

namespace tovrane {

P2PBridge::P2PBridge(StreamConnector& connector, std::uint16_t port,
                     std::shared_ptr<BridgedChannel> peer, TaskQueue& queue,
                     std::function<void()> onEnd)
    : connector_(connector),
      port_(port),
      peer_(std::move(peer)),
      queue_(queue),
      onEnd_(std::move(onEnd)) {}

P2PBridge::~P2PBridge() = default;

void P2PBridge::start() {
  // The channel's callbacks come on WebRTC threads and only hop onto the queue.
  const auto onQueue = [queue = &queue_, weak = weak_from_this()](auto work) {
    queue->post([weak, work = std::move(work)]() mutable {
      if (auto bridge = weak.lock()) work(*bridge);
    });
  };
  peer_->setOnData([onQueue](std::string bytes) {
    onQueue([bytes = std::move(bytes)](P2PBridge& bridge) mutable {
      bridge.forwardToListener(std::move(bytes));
    });
  });
  peer_->setOnClose(
      [onQueue](const std::string&) { onQueue([](P2PBridge& bridge) { bridge.end(); }); });
  peer_->setOnBufferDrained([onQueue] { onQueue([](P2PBridge& bridge) { bridge.resume(); }); });
  std::weak_ptr<P2PBridge> weak = weak_from_this();
  connection_ = connector_.connect(SocketAddress{"127.0.0.1", 0, port_},
                                   StreamConnector::Handlers{[weak] {
                                                               if (auto bridge = weak.lock())
                                                                 bridge->connected();
                                                             },
                                                             [weak](const std::string&) {
                                                               if (auto bridge = weak.lock())
                                                                 bridge->end();
                                                             }});
}

void P2PBridge::connected() {
  if (ended_) return;
  ready_ = true;
  while (!waiting_.empty()) {
    forwardToListener(std::move(waiting_.front()));
    waiting_.pop_front();
  }
  waitingBytes_ = 0;
  readNext();
}

void P2PBridge::forwardToListener(std::string bytes) {
  if (ended_) return;
  if (!ready_) {
    waitingBytes_ += bytes.size();
    waiting_.push_back(std::move(bytes));
    if (waitingBytes_ > kLongestConnectBacklog) end();
    return;
  }
  // Sends are not awaited one by one: the connection keeps them in order.
  connection_->send(std::move(bytes), [weak = weak_from_this()](bool sent) {
    auto bridge = weak.lock();
    if (bridge && !sent) bridge->end();
  });
}

void P2PBridge::readNext() {
  if (ended_) return;
  connection_->receive(kLargestRead,
                       [weak = weak_from_this()](std::string bytes, bool ended, bool failed) {
                         if (auto bridge = weak.lock()) {
                           bridge->didReceive(std::move(bytes), ended, failed);
                         }
                       });
}

void P2PBridge::didReceive(std::string bytes, bool ended, bool failed) {
  if (ended_) return;
  // Bytes for a channel that is not open are dropped; its closing event ends the bridge.
  if (!bytes.empty() && peer_->channelIsOpen() && !peer_->send(bytes)) return end();
  if (ended || failed) return end();
  if (!peer_->hasChannel() || peer_->bufferedAmount() <= kPauseAbove) return readNext();
  paused_ = true;
  // The drain may have happened already, reported before the pause existed.
  if (peer_->bufferedAmount() <= kChannelDrainedAmount) resume();
}

void P2PBridge::resume() {
  if (ended_ || !paused_) return;
  paused_ = false;
  readNext();
}

void P2PBridge::end() {
  if (ended_) return;
  ended_ = true;
  connection_.reset();
  waiting_.clear();
  peer_->close();
  if (auto onEnd = std::move(onEnd_)) onEnd();
}

}  // namespace tovrane
