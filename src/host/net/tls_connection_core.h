#pragma once

// Internal to the TLS transport: only its own .cpp files include this (it pulls in Asio and
// OpenSSL).

#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/ssl/stream.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "host/net/connection.h"

namespace tovrane {

class TaskQueue;
class NetworkThread;

// One accepted TLS connection, as seen from the network thread. Every public method may be called
// from any thread: it hands the work to the network thread. Every handler of the owner is posted
// to the host queue. Pending operations hold the core through shared_from_this, so the owner may
// drop it at any time.
class TlsConnectionCore : public std::enable_shared_from_this<TlsConnectionCore> {
 public:
  // How long a closing connection may take to deliver its last bytes and see the phone's end of
  // stream before the socket is closed regardless.
  static constexpr std::chrono::seconds kCloseWait{1};
  // A continuous read stops reading ahead while this many bytes wait for the host queue.
  static constexpr std::size_t kReadAhead = 256 * 1024;

  TlsConnectionCore(std::shared_ptr<NetworkThread> network, TaskQueue& hostQueue,
                    std::shared_ptr<asio::ssl::context> tls, asio::ip::tcp::socket socket,
                    std::chrono::milliseconds handshakeDeadline);
  ~TlsConnectionCore();

  std::optional<RemoteEndpoint> remoteEndpoint() const { return remoteEndpoint_; }

  void start(Connection::StateHandler handler);
  void receive(std::size_t minBytes, std::size_t maxBytes, Connection::ReceiveHandler handler);
  void receiveStream(std::size_t maxBytes, Connection::StreamHandler handler);
  void send(std::string bytes, Connection::SendCompletion completion);
  void cancel();
  // The owner is gone: its handlers are dropped, sends already queued still go out, then the
  // connection closes as after cancel().
  void abandon();

 private:
  enum class Phase { idle, handshaking, ready, closing, closed };
  struct PendingReceive {
    std::size_t minBytes;
    std::size_t maxBytes;
    Connection::ReceiveHandler handler;
  };
  // A continuous read, shared by the network thread and the deliveries on the host queue.
  struct StreamReader {
    explicit StreamReader(Connection::StreamHandler h) : handler(std::move(h)) {}
    Connection::StreamHandler handler;    // host queue only
    std::atomic<std::size_t> waiting{0};  // bytes posted to the host queue, not yet handled
    std::atomic<bool> paused{false};      // the network thread waits for the host to catch up
    std::atomic<bool> stopped{false};     // no more reads, no more handler calls
  };
  struct PendingSend {
    std::string bytes;
    Connection::SendCompletion completion;
    bool write = true;  // false: only the completion is due, in turn (a send after the close)
  };

  // Everything below runs on the network thread.
  void onStart(Connection::StateHandler handler);
  void onHandshake(const asio::error_code& error);
  void onCancel();
  void fail(const std::string& error);

  void pumpReceives();
  void onRead(const asio::error_code& error, std::size_t bytes);
  void completeReceive(std::string data, bool isComplete, std::optional<std::string> error);
  void deliver(Connection::ReceiveHandler handler, std::string data, bool isComplete,
               std::optional<std::string> error);
  void failPendingReceives(const std::string& error);

  void pumpStream();
  void onStreamRead(asio::error_code error, std::size_t bytes);
  // Bytes that a read started now would find at once: decrypted, or waiting in the socket.
  bool bytesReady();
  void deliverToStream(std::string data, bool isComplete, std::optional<std::string> error);

  void pumpSends();
  void onWritten(const asio::error_code& error);
  void failPendingSends();

  void beginTlsShutdown();
  void onTlsShutdown();
  void drainUntilClosed();
  void closeSocket();

  void report(Connection::State state, const std::string& error = {});
  void post(Connection::SendCompletion completion, bool written);

  const std::shared_ptr<NetworkThread> network_;
  TaskQueue& hostQueue_;
  const std::shared_ptr<asio::ssl::context> tls_;
  asio::ssl::stream<asio::ip::tcp::socket> stream_;
  asio::steady_timer closeDeadline_;
  const std::chrono::milliseconds handshakeDeadline_;
  asio::steady_timer handshakeTimer_;
  const std::optional<RemoteEndpoint> remoteEndpoint_;
  std::atomic<bool> cancelRequested_{false};

  Phase phase_ = Phase::idle;
  bool terminalStateReported_ = false;
  Connection::StateHandler stateHandler_;

  std::deque<PendingReceive> receives_;
  bool readInFlight_ = false;
  bool endOfStream_ = false;
  std::string received_;
  std::string readBuffer_;
  std::shared_ptr<StreamReader> reader_;
  std::size_t readerMaxBytes_ = 0;
  // Bytes of readBuffer_ that the continuous read's reads have filled.
  std::size_t streamFilled_ = 0;

  std::deque<PendingSend> sends_;
  std::optional<PendingSend> sendInFlight_;

  bool tlsShutdownStarted_ = false;
  bool writeSideShut_ = false;
  bool drainInFlight_ = false;
  char drainBuffer_[4096];
};

}  // namespace tovrane
