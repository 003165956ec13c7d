#pragma once

#include <memory>

#include "host/net/listener.h"

namespace tovrane {

class TaskQueue;
class NetworkThread;

// Makes the real listeners: TLS 1.3 over TCP with the host identity's certificate and key. The
// sockets run on a network thread that the factory owns; every handler of its listeners and
// connections is posted to hostQueue, which must outlive the factory. Destroying the factory
// stops that thread: listeners and connections still held elsewhere then do nothing more.
class TlsListenerFactory final : public ListenerFactory {
 public:
  explicit TlsListenerFactory(TaskQueue& hostQueue);
  ~TlsListenerFactory() override;
  TlsListenerFactory(const TlsListenerFactory&) = delete;
  TlsListenerFactory& operator=(const TlsListenerFactory&) = delete;

  std::unique_ptr<Listener> makeListener(const HostIdentity& identity,
                                         const ListenerOptions& options,
                                         std::string& error) override;
  // Runs the work already handed to the network thread (a connection's cancel among it), then
  // stops the thread as the destructor does. Idempotent.
  void stop();

 private:
  TaskQueue& hostQueue_;
  std::shared_ptr<NetworkThread> network_;
};

}  // namespace tovrane
