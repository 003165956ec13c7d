#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/spare_blocks.h"

namespace tovrane {

// Where a connection comes from, as the socket reports it. `host` is the numeric text form of
// the address (an IPv6 zone, if any, follows a "%").
struct RemoteEndpoint {
  std::string host;
  std::uint16_t port = 0;
};

// What a connection has not yet sent on to the phone: the bytes in its own queue, the bytes the
// socket took but holds (the phone's receive window is shut), and how long ago the oldest of
// either was handed to send() (zero when nothing waits).
struct SendBacklog {
  std::size_t bytes = 0;
  std::size_t socketBytes = 0;
  std::chrono::nanoseconds oldestAge{0};
};

// One phone connection (TLS over TCP, or an in-memory fake in tests). Every handler is called on
// the host queue that the connection was created for; send() and cancel() may be called from any
// thread.
class Connection {
 public:
  enum class State { setup, preparing, ready, waiting, failed, cancelled };
  using StateHandler = std::function<void(State state, const std::string& error)>;
  // One receive: the bytes read (possibly none), whether the phone closed its side, and an error
  // text when the connection failed.
  using ReceiveHandler =
      std::function<void(std::string data, bool isComplete, std::optional<std::string> error)>;
  // A continuous read's handler: one read, as for ReceiveHandler; returns whether to go on.
  using StreamHandler =
      std::function<bool(std::string data, bool isComplete, std::optional<std::string> error)>;
  // `written` is false when the bytes did not all reach the socket (a failed or closed
  // connection).
  using SendCompletion = std::function<void(bool written)>;

  virtual ~Connection() = default;

  // Nullopt when the socket can no longer tell (it is already gone).
  virtual std::optional<RemoteEndpoint> remoteEndpoint() const = 0;
  // Starts the TLS handshake; state changes are reported to the handler from then on.
  virtual void start(StateHandler handler) = 0;
  // Reads between minBytes and maxBytes (fewer only at the end of the stream or on error).
  virtual void receive(std::size_t minBytes, std::size_t maxBytes, ReceiveHandler handler) = 0;
  // Reads 1...maxBytes bytes at a time, handing each read to the handler in order, until the
  // handler returns false or a read reports the end of the stream or an error. A transport may
  // read the next bytes while the handler works; it stops reading ahead while a bounded number
  // of bytes wait for the handler. This one receives again after each handler call.
  virtual void receiveStream(std::size_t maxBytes, StreamHandler handler) {
    receive(1, maxBytes,
            [this, maxBytes, handler = std::move(handler)](
                std::string data, bool isComplete, std::optional<std::string> error) mutable {
              const bool more = handler(std::move(data), isComplete, error);
              if (more && !isComplete && !error) receiveStream(maxBytes, std::move(handler));
            });
  }
  // From now on a continuous read keeps back the bytes after the last 0x0A it read (a line not
  // yet whole) until that line's 0x0A, the end of the stream or more than `upTo` kept bytes, and
  // then hands them over in one delivery. A line longer than one read is read straight into a
  // block taken from `blocks`, handed over with room after its end. Deliveries then end after a
  // 0x0A except at those limits. A transport without continuous reads ignores it.
  virtual void holdPartialLines(std::size_t upTo, std::weak_ptr<SpareBlocks> blocks) {
    (void)upTo;
    (void)blocks;
  }
  // Queues bytes behind earlier sends; the completion, when given, runs once they were written
  // or failed, in call order. Without one nothing is posted back to the caller. A phone that
  // stops reading cannot make the queue grow without bound: beyond the transport's limit the
  // connection fails with kTooSlowError.
  virtual void send(std::string bytes, SendCompletion completion) = 0;
  static constexpr std::string_view kTooSlowError = "the phone stopped reading";
  // What waits to be written; any thread.
  virtual SendBacklog sendBacklog() const { return {}; }
  // Ends the connection: a TLS close_notify once (without waiting for the phone's), then the
  // write side is shut down and the socket closed after a bounded wait. Reports `cancelled`.
  // Idempotent.
  virtual void cancel() = 0;
};

}  // namespace tovrane
