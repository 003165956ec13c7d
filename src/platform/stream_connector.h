#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/socket_address.h"

namespace tovrane {

// An outgoing plain TCP connection. It closes when its handle is destroyed (on the connector's
// queue); no callback of it runs afterwards.
class StreamConnection {
 public:
  using SendHandler = std::function<void(bool sent)>;
  // One receive's outcome: some bytes, or the peer's end of the stream, or a failure.
  using ReceiveHandler = std::function<void(std::string bytes, bool ended, bool failed)>;

  virtual ~StreamConnection() = default;

  // Writes all of `bytes`; `done` reports whether they were handed to the network. Only valid
  // once the connection is ready. Callable from any thread, one call at a time; bytes go out in
  // the order of the calls.
  virtual void send(std::string bytes, SendHandler done) = 0;
  // Receives 1 to `maxBytes` bytes, whatever has arrived first. One receive at a time; only
  // valid once the connection is ready.
  virtual void receive(std::size_t maxBytes, ReceiveHandler done) = 0;
};

// Opens plain TCP connections (no TLS). Callbacks run one at a time, on the queue the connector
// was built with (or the implementation's own thread, where it offers that). The connector sets no time-out of its own: the caller decides how long to wait and gives
// up by destroying the connection.
class StreamConnector {
 public:
  struct Handlers {
    std::function<void()> ready;
    // Connecting failed; no other state callback follows.
    std::function<void(const std::string& reason)> failed;
  };

  virtual ~StreamConnector() = default;

  virtual std::unique_ptr<StreamConnection> connect(const SocketAddress& to, Handlers handlers) = 0;
};

}  // namespace tovrane
