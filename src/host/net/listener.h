#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/net/connection.h"

namespace tovrane {

class HostIdentity;

// A TLS listener. Handlers are called on the host queue.
class Listener {
 public:
  enum class State { ready, failed, cancelled };
  using StateHandler = std::function<void(State state, const std::string& error)>;
  using ConnectionHandler = std::function<void(std::shared_ptr<Connection> connection)>;

  virtual ~Listener() = default;

  virtual void start(ConnectionHandler onConnection, StateHandler onState) = 0;
  // The bound port once ready.
  virtual std::optional<std::uint16_t> port() const = 0;
  // Stops accepting; connections already accepted are not touched. Idempotent.
  virtual void cancel() = 0;
};

struct ListenerOptions {
  std::uint16_t port = 0;     // 0: any free port
  bool loopbackOnly = false;  // 127.0.0.1 only, else dual-stack on every address
  bool reuseAddress = false;  // SO_REUSEADDR (never SO_REUSEPORT)
  // A connection whose TLS handshake has not completed this long after start() fails and is
  // closed: a silent socket must not hold one of the host's few session slots.
  std::chrono::milliseconds handshakeDeadline{std::chrono::seconds(10)};
};

// Makes listeners; the real one serves TLS 1.3 with Asio + OpenSSL, the fake is in memory.
class ListenerFactory {
 public:
  virtual ~ListenerFactory() = default;
  // A failure is reported as a null listener plus the error text.
  virtual std::unique_ptr<Listener> makeListener(const HostIdentity& identity,
                                                 const ListenerOptions& options,
                                                 std::string& error) = 0;
};

}  // namespace tovrane
