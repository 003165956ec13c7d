#pragma once

#include <memory>

#include "host/net/listener.h"

namespace asio::ssl {
class context;
}

namespace tovrane {

class TaskQueue;
class NetworkThread;

// A TCP listener whose connections speak TLS with the given context. It listens on every address
// of both IP versions (one dual-stack socket, or IPv4 alone on a machine without IPv6), or on
// 127.0.0.1 only. Handlers are posted to the host queue. Destroying it stops accepting, as
// cancel() does.
class TlsListener final : public Listener {
 public:
  TlsListener(std::shared_ptr<NetworkThread> network, TaskQueue& hostQueue,
              std::shared_ptr<asio::ssl::context> tls, const ListenerOptions& options);
  ~TlsListener() override;
  TlsListener(const TlsListener&) = delete;
  TlsListener& operator=(const TlsListener&) = delete;

  void start(ConnectionHandler onConnection, StateHandler onState) override;
  std::optional<std::uint16_t> port() const override;
  void cancel() override;

 private:
  class Core;
  std::shared_ptr<Core> core_;
};

}  // namespace tovrane
