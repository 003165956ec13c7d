/*
 * Joins a data channel to a loopback TCP connection. start() hooks the channel's events and
 * connects; messages that arrive meanwhile wait in waiting_ until connected() flushes them and
 * starts the first read. From then on readNext() and didReceive() take turns, pausing while the
 * channel's send buffer is too full and going on from resume(). Failures, closes and an overfull
 * backlog lead to end(), which tears both sides down once.
 */
#include "reach/p2p/p2p_bridge.h"

#include <utility>

namespace tovrane {

P2PBridge::P2PBridge(StreamConnector& connector, std::uint16_t port,
                     std::shared_ptr<BridgedChannel> peer, std::function<void()> onEnd)
    : connector_(connector), port_(port), peer_(std::move(peer)), onEnd_(std::move(onEnd)) {}

P2PBridge::~P2PBridge() = default;

void P2PBridge::start() {
  // The bridge holds the peer, so peer handlers that held the bridge strongly would form a cycle
  // and keep both alive. weak_from_this() also needs an owning shared_ptr, which does not exist
  // yet in the constructor.
  std::weak_ptr<P2PBridge> weak = weak_from_this();
  peer_->setOnData([weak](std::string bytes) {
    if (auto bridge = weak.lock()) bridge->forwardToListener(std::move(bytes));
  });
  peer_->setOnClose([weak](const std::string&) {
    if (auto bridge = weak.lock()) bridge->end();
  });
  peer_->setOnBufferDrained([weak] {
    if (auto bridge = weak.lock()) bridge->resume();
  });
  std::lock_guard lock(mutex_);
  // A handler installed above may already have ended the bridge, through a close or through kept
  // messages that exceeded the backlog limit.
  if (ended_) return;
  // Under the lock: the connector may report on its own thread before connect() returns.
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
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    ready_ = true;
    // Under the lock, so no message from the channel overtakes the ones that waited.
    while (!waiting_.empty()) {
      sendToListener(std::move(waiting_.front()));
      waiting_.pop_front();
    }
    waitingBytes_ = 0;
  }
  readNext();
}

void P2PBridge::forwardToListener(std::string bytes) {
  {
    std::lock_guard lock(mutex_);
    if (ended_ || overflowed_) return;
    if (ready_) return sendToListener(std::move(bytes));
    waitingBytes_ += bytes.size();
    waiting_.push_back(std::move(bytes));
    if (waitingBytes_ <= kLongestConnectBacklog) return;
    // Shuts out messages that arrive between this unlock and end(), which takes the lock itself. A
    // backlog of exactly 16,777,216 bytes still waits; one byte more ends the link.
    overflowed_ = true;
  }
  end();
}

void P2PBridge::sendToListener(std::string bytes) {
  // Sends are not awaited one by one: the connection keeps them in order.
  connection_->send(std::move(bytes), [weak = weak_from_this()](bool sent) {
    auto bridge = weak.lock();
    if (bridge && !sent) bridge->end();
  });
}

void P2PBridge::readNext() {
  std::lock_guard lock(mutex_);
  if (ended_) return;
  connection_->receive(kLargestRead,
                       [weak = weak_from_this()](std::string bytes, bool ended, bool failed) {
                         if (auto bridge = weak.lock()) {
                           bridge->didReceive(std::move(bytes), ended, failed);
                         }
                       });
}

void P2PBridge::didReceive(std::string bytes, bool ended, bool failed) {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
  }
  // Bytes for a channel that is not open are dropped; its closing event ends the bridge.
  if (!bytes.empty() && peer_->channelIsOpen() && !peer_->send(bytes)) return end();
  // Bytes that came together with the end or the failure were offered to the channel above, before
  // the bridge ends.
  if (ended || failed) return end();
  // At 1,048,576 buffered bytes another read still starts; at 1,048,577 none does until resume().
  if (!peer_->hasChannel() || peer_->bufferedAmount() <= kPauseAbove) return readNext();
  {
    std::lock_guard lock(mutex_);
    paused_ = true;
  }
  // The drain may have happened already, reported before the pause existed.
  if (peer_->bufferedAmount() <= kChannelDrainedAmount) resume();
}

void P2PBridge::resume() {
  {
    std::lock_guard lock(mutex_);
    // The drain event and the recheck in didReceive() can both get here. Clearing paused_ under
    // the lock lets only one of them start a read.
    if (ended_ || !paused_) return;
    paused_ = false;
  }
  readNext();
}

void P2PBridge::end() {
  std::unique_ptr<StreamConnection> connection;
  std::function<void()> onEnd;
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    ended_ = true;
    // Taken out under the lock but destroyed and called after it: mutex_ is not recursive, and an
    // event raised by the teardown would need it. Such an event finds ended_ set and returns.
    connection = std::move(connection_);
    waiting_.clear();
    onEnd = std::move(onEnd_);
  }
  connection.reset();
  peer_->close();
  if (onEnd) onEnd();
}

}  // namespace tovrane
