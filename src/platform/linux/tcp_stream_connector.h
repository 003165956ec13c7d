#pragma once

#include <memory>

#include "platform/stream_connector.h"

namespace tovrane {

class NetworkThread;
class TaskQueue;

// Plain TCP connections on a network thread of the connector's own; callbacks are posted to
// `queue`, or without one run on that network thread.
class TcpStreamConnector final : public StreamConnector {
 public:
  explicit TcpStreamConnector(TaskQueue& queue);
  // For owners that take their callbacks on any thread: a pump that hands each read straight on
  // saves a thread wake-up per read.
  TcpStreamConnector();
  // Stops the network thread: nothing is posted to the queue afterwards. Connections still held
  // close when their handles go.
  ~TcpStreamConnector() override;
  TcpStreamConnector(const TcpStreamConnector&) = delete;
  TcpStreamConnector& operator=(const TcpStreamConnector&) = delete;

  std::unique_ptr<StreamConnection> connect(const SocketAddress& to, Handlers handlers) override;

 private:
  class Connection;

  TaskQueue* const queue_;
  std::shared_ptr<NetworkThread> network_;
};

}  // namespace tovrane
