#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/stream_connector.h"

namespace tovrane {

class TaskQueue;

// Peers under the test's control. A peer accepts unless told otherwise; an accepting peer takes
// every send at once. Callbacks are posted to the queue, as the real connector does.
class FakeStreamConnector final : public StreamConnector {
 public:
  enum class Peer {
    accepts,     // the connection becomes ready
    refuses,     // connecting fails at once
    unanswered,  // nothing ever comes back: the connection stays unready
  };

  // One connection as the peer saw it.
  struct Record {
    SocketAddress to;
    bool ready = false;
    std::string received;  // every byte sent on it
    bool open = true;      // false once its handle was destroyed
  };

  explicit FakeStreamConnector(TaskQueue& queue);
  ~FakeStreamConnector() override;

  std::unique_ptr<StreamConnection> connect(const SocketAddress& to, Handlers handlers) override;

  void setPeer(const SocketAddress& address, Peer peer);
  // Whether sends on connections made from now on report success (they always reach
  // `received`).
  void setSendsSucceed(bool succeed) { sendsSucceed_ = succeed; }

  // Every connection made so far, in order.
  std::vector<Record> connections() const;
  int openCount() const;

 private:
  class Connection;

  TaskQueue& queue_;
  std::vector<std::pair<SocketAddress, Peer>> peers_;
  std::vector<std::shared_ptr<Record>> records_;
  bool sendsSucceed_ = true;
};

}  // namespace tovrane
