#include "host/net/tls_connection_core.h"

#include <openssl/ssl.h>

#include <asio/read.hpp>
#include <asio/ssl/error.hpp>
#include <asio/write.hpp>

#include "base/network_thread.h"
#include "base/task_queue.h"
#include "host/net/tls_remote_endpoint.h"

namespace tovrane {

namespace {

std::string cancelledText() { return asio::error_code(asio::error::operation_aborted).message(); }

// The phone closed its side: an orderly TLS close, or TCP end of stream without close_notify
// (which phones do when they drop a connection); neither loses bytes already received.
bool isEndOfStream(const asio::error_code& error) {
  return error == asio::error::eof || error == asio::ssl::error::stream_truncated;
}

}  // namespace

TlsConnectionCore::TlsConnectionCore(std::shared_ptr<NetworkThread> network, TaskQueue& hostQueue,
                                     std::shared_ptr<asio::ssl::context> tls,
                                     asio::ip::tcp::socket socket,
                                     std::chrono::milliseconds handshakeDeadline)
    : network_(std::move(network)),
      hostQueue_(hostQueue),
      tls_(std::move(tls)),
      stream_(std::move(socket), *tls_),
      closeDeadline_(network_->context()),
      handshakeDeadline_(handshakeDeadline),
      handshakeTimer_(network_->context()),
      remoteEndpoint_(remoteEndpointOfSocket(stream_.next_layer().native_handle())) {}

TlsConnectionCore::~TlsConnectionCore() = default;

void TlsConnectionCore::start(Connection::StateHandler handler) {
  network_->post([self = shared_from_this(), handler = std::move(handler)]() mutable {
    self->onStart(std::move(handler));
  });
}

void TlsConnectionCore::receive(std::size_t minBytes, std::size_t maxBytes,
                                Connection::ReceiveHandler handler) {
  maxBytes = std::max<std::size_t>(maxBytes, 1);
  minBytes = std::clamp<std::size_t>(minBytes, 1, maxBytes);
  network_->post(
      [self = shared_from_this(), minBytes, maxBytes, handler = std::move(handler)]() mutable {
        if (self->phase_ == Phase::closing || self->phase_ == Phase::closed) {
          self->deliver(std::move(handler), {}, false, cancelledText());
          return;
        }
        self->receives_.push_back({minBytes, maxBytes, std::move(handler)});
        self->pumpReceives();
      });
}

void TlsConnectionCore::receiveStream(std::size_t maxBytes, Connection::StreamHandler handler) {
  auto reader = std::make_shared<StreamReader>(std::move(handler));
  network_->post([self = shared_from_this(), reader = std::move(reader),
                  maxBytes = std::max<std::size_t>(maxBytes, 1)]() mutable {
    self->reader_ = std::move(reader);
    self->readerMaxBytes_ = maxBytes;
    self->streamFilled_ = 0;
    if (self->phase_ == Phase::closing || self->phase_ == Phase::closed) {
      self->deliverToStream({}, false, cancelledText());
      return;
    }
    self->pumpStream();
  });
}

void TlsConnectionCore::send(std::string bytes, Connection::SendCompletion completion) {
  network_->post([self = shared_from_this(), bytes = std::move(bytes),
                  completion = std::move(completion)]() mutable {
    // Once the close has begun nothing new is written; the sender still learns it is done,
    // after the completions of the earlier sends.
    if (self->phase_ == Phase::closing || self->phase_ == Phase::closed) {
      if (self->sendInFlight_ || !self->sends_.empty()) {
        self->sends_.push_back({{}, std::move(completion), /*write=*/false});
      } else {
        self->post(std::move(completion), false);
      }
      return;
    }
    self->sends_.push_back({std::move(bytes), std::move(completion)});
    self->pumpSends();
  });
}

void TlsConnectionCore::cancel() {
  if (cancelRequested_.exchange(true)) return;
  network_->post([self = shared_from_this()] { self->onCancel(); });
}

void TlsConnectionCore::abandon() {
  cancelRequested_ = true;
  network_->post([self = shared_from_this()] {
    self->stateHandler_ = nullptr;
    for (PendingReceive& receive : self->receives_) receive.handler = nullptr;
    if (self->reader_) self->reader_->stopped = true;
    self->onCancel();
  });
}

void TlsConnectionCore::onStart(Connection::StateHandler handler) {
  if (phase_ != Phase::idle) return;  // cancelled before it was started, or started twice
  stateHandler_ = std::move(handler);
  phase_ = Phase::handshaking;
  handshakeTimer_.expires_after(handshakeDeadline_);
  handshakeTimer_.async_wait([self = shared_from_this()](const asio::error_code& error) {
    if (!error && self->phase_ == Phase::handshaking) {
      self->fail(asio::error_code(asio::error::timed_out).message());
    }
  });
  stream_.async_handshake(
      asio::ssl::stream_base::server,
      [self = shared_from_this()](const asio::error_code& error) { self->onHandshake(error); });
}

void TlsConnectionCore::onHandshake(const asio::error_code& error) {
  if (phase_ != Phase::handshaking) return;
  handshakeTimer_.cancel();
  if (error) {
    fail(error.message());
    return;
  }
  phase_ = Phase::ready;
  report(Connection::State::ready);
  pumpReceives();
  pumpStream();
  pumpSends();
}

void TlsConnectionCore::onCancel() {
  switch (phase_) {
    case Phase::idle:
    case Phase::handshaking:
      // No TLS session yet: nothing to deliver or to close gracefully.
      phase_ = Phase::closed;
      report(Connection::State::cancelled);
      failPendingReceives(cancelledText());
      closeSocket();
      return;
    case Phase::ready:
      phase_ = Phase::closing;
      report(Connection::State::cancelled);
      failPendingReceives(cancelledText());
      // A phone that stops reading must not hold the socket (and its queued bytes) open.
      closeDeadline_.expires_after(kCloseWait);
      closeDeadline_.async_wait([self = shared_from_this()](const asio::error_code& error) {
        if (!error && self->phase_ == Phase::closing) self->closeSocket();
      });
      // Sends queued before the cancel go out first; the close_notify follows them.
      pumpSends();
      return;
    case Phase::closing:
    case Phase::closed:
      return;
  }
}

void TlsConnectionCore::fail(const std::string& error) {
  phase_ = Phase::closed;
  report(Connection::State::failed, error);
  failPendingReceives(error);
  closeSocket();
}

void TlsConnectionCore::pumpReceives() {
  while (phase_ == Phase::ready && !readInFlight_ && !receives_.empty()) {
    if (endOfStream_) {
      completeReceive(std::exchange(received_, {}), true, std::nullopt);
      continue;
    }
    const PendingReceive& next = receives_.front();
    readInFlight_ = true;
    // received_ holds fewer bytes than the receive's minimum, hence fewer than its maximum.
    readBuffer_.resize(next.maxBytes - received_.size());
    stream_.async_read_some(
        asio::buffer(readBuffer_),
        [self = shared_from_this()](const asio::error_code& error, std::size_t bytes) {
          self->onRead(error, bytes);
        });
  }
}

void TlsConnectionCore::onRead(const asio::error_code& error, std::size_t bytes) {
  readInFlight_ = false;
  if (phase_ != Phase::ready) {
    drainUntilClosed();
    return;
  }
  received_.append(readBuffer_.data(), bytes);
  if (!error) {
    if (received_.size() >= receives_.front().minBytes) {
      completeReceive(std::exchange(received_, {}), false, std::nullopt);
    }
    pumpReceives();
    return;
  }
  if (isEndOfStream(error)) {
    endOfStream_ = true;
    completeReceive(std::exchange(received_, {}), true, std::nullopt);
    pumpReceives();
    return;
  }
  const std::string text = error.message();
  completeReceive(std::exchange(received_, {}), false, text);
  fail(text);
}

void TlsConnectionCore::completeReceive(std::string data, bool isComplete,
                                        std::optional<std::string> error) {
  Connection::ReceiveHandler handler = std::move(receives_.front().handler);
  receives_.pop_front();
  deliver(std::move(handler), std::move(data), isComplete, std::move(error));
}

void TlsConnectionCore::deliver(Connection::ReceiveHandler handler, std::string data,
                                bool isComplete, std::optional<std::string> error) {
  if (!handler) return;
  hostQueue_.post([handler = std::move(handler), data = std::move(data), isComplete,
                   error = std::move(error)]() mutable {
    handler(std::move(data), isComplete, std::move(error));
  });
}

void TlsConnectionCore::failPendingReceives(const std::string& error) {
  while (!receives_.empty()) completeReceive({}, false, error);
  if (reader_) deliverToStream({}, false, error);
}

// ---------------------------------------------------------------------------------------------
// Continuous read: the next read starts as soon as one is handed over, so a phone's lines wait
// for no round trip through the host queue.

void TlsConnectionCore::pumpStream() {
  if (!reader_ || phase_ != Phase::ready || readInFlight_) return;
  if (reader_->stopped) {
    reader_.reset();
    return;
  }
  if (reader_->waiting >= kReadAhead) {
    reader_->paused = true;
    // The host may have caught up between the check and the flag; whoever clears the flag
    // starts the next read.
    if (reader_->waiting >= kReadAhead || !reader_->paused.exchange(false)) return;
  }
  readInFlight_ = true;
  readBuffer_.resize(readerMaxBytes_);
  stream_.async_read_some(
      asio::buffer(readBuffer_.data() + streamFilled_, readerMaxBytes_ - streamFilled_),
      [self = shared_from_this()](const asio::error_code& error, std::size_t bytes) {
        self->onStreamRead(error, bytes);
      });
}

bool TlsConnectionCore::bytesReady() {
  if (SSL_pending(stream_.native_handle()) > 0) return true;
  asio::error_code ignored;
  return stream_.next_layer().available(ignored) > 0;
}

void TlsConnectionCore::onStreamRead(asio::error_code error, std::size_t bytes) {
  readInFlight_ = false;
  if (phase_ != Phase::ready || !reader_) {
    drainUntilClosed();
    return;
  }
  streamFilled_ += bytes;
  // A big line arrives in records of 16 KB: what is already there joins this read.
  if (!error && streamFilled_ < readerMaxBytes_ && !reader_->stopped && bytesReady()) {
    readInFlight_ = true;
    stream_.async_read_some(
        asio::buffer(readBuffer_.data() + streamFilled_, readerMaxBytes_ - streamFilled_),
        [self = shared_from_this()](const asio::error_code& error, std::size_t bytes) {
          self->onStreamRead(error, bytes);
        });
    return;
  }
  std::string data;
  if (streamFilled_ * 8 < readBuffer_.size()) {
    data.assign(readBuffer_.data(), streamFilled_);  // a short read: a copy, the buffer stays
  } else {
    data = std::move(readBuffer_);
    data.resize(streamFilled_);
    readBuffer_ = {};
  }
  streamFilled_ = 0;
  if (!error) {
    deliverToStream(std::move(data), false, std::nullopt);
    pumpStream();
    return;
  }
  if (isEndOfStream(error)) {
    endOfStream_ = true;
    deliverToStream(std::move(data), true, std::nullopt);
    return;
  }
  const std::string text = error.message();
  deliverToStream(std::move(data), false, text);
  fail(text);
}

void TlsConnectionCore::deliverToStream(std::string data, bool isComplete,
                                        std::optional<std::string> error) {
  const bool last = isComplete || error.has_value();
  std::shared_ptr<StreamReader> reader = reader_;
  if (last) reader_.reset();
  const std::size_t size = data.size();
  reader->waiting += size;
  hostQueue_.post([self = shared_from_this(), reader = std::move(reader), data = std::move(data),
                   isComplete, error = std::move(error), last, size]() mutable {
    bool more = false;
    if (!reader->stopped && reader->handler) {
      more = reader->handler(std::move(data), isComplete, std::move(error));
    }
    if (!more || last) {
      reader->stopped = true;
      // The handler usually holds the connection's owner: let go of it once it is done.
      reader->handler = nullptr;
    }
    if (reader->waiting -= size; reader->waiting < kReadAhead && reader->paused.exchange(false)) {
      self->network_->post([self] { self->pumpStream(); });
    }
  });
}

void TlsConnectionCore::pumpSends() {
  if (sendInFlight_) return;
  while (!sends_.empty() && !sends_.front().write) {
    post(std::move(sends_.front().completion), false);
    sends_.pop_front();
  }
  if (sends_.empty()) {
    if (phase_ == Phase::closing) beginTlsShutdown();
    return;
  }
  if (phase_ != Phase::ready && phase_ != Phase::closing) return;  // not handshaken yet
  sendInFlight_ = std::move(sends_.front());
  sends_.pop_front();
  asio::async_write(stream_, asio::buffer(sendInFlight_->bytes),
                    [self = shared_from_this()](const asio::error_code& error, std::size_t) {
                      self->onWritten(error);
                    });
}

void TlsConnectionCore::onWritten(const asio::error_code& error) {
  PendingSend done = std::move(*sendInFlight_);
  sendInFlight_.reset();
  post(std::move(done.completion), !error);
  if (phase_ == Phase::closed) {
    failPendingSends();
    return;
  }
  if (error) {
    if (phase_ == Phase::ready) {
      fail(error.message());
    } else {
      closeSocket();
    }
    return;
  }
  pumpSends();
}

void TlsConnectionCore::failPendingSends() {
  // An in-flight write completes on its own; the ones behind it follow it in call order.
  if (sendInFlight_) return;
  while (!sends_.empty()) {
    post(std::move(sends_.front().completion), false);
    sends_.pop_front();
  }
}

void TlsConnectionCore::beginTlsShutdown() {
  if (tlsShutdownStarted_) return;
  tlsShutdownStarted_ = true;
  // Marking the phone's close_notify as received makes SSL_shutdown send ours once and return,
  // instead of waiting for the phone's answer.
  SSL* ssl = stream_.native_handle();
  SSL_set_shutdown(ssl, SSL_get_shutdown(ssl) | SSL_RECEIVED_SHUTDOWN);
  stream_.async_shutdown(
      [self = shared_from_this()](const asio::error_code&) { self->onTlsShutdown(); });
}

void TlsConnectionCore::onTlsShutdown() {
  if (phase_ != Phase::closing) return;
  asio::error_code ignored;
  stream_.next_layer().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  writeSideShut_ = true;
  drainUntilClosed();
}

void TlsConnectionCore::drainUntilClosed() {
  // Reading what the phone still sends until its end of stream, rather than closing with
  // unread bytes, keeps the kernel from answering with a reset that could destroy the last line
  // before the phone has read it.
  if (phase_ != Phase::closing || !writeSideShut_ || readInFlight_ || drainInFlight_) return;
  drainInFlight_ = true;
  stream_.next_layer().async_read_some(
      asio::buffer(drainBuffer_),
      [self = shared_from_this()](const asio::error_code& error, std::size_t) {
        self->drainInFlight_ = false;
        if (error) {
          self->closeSocket();
        } else {
          self->drainUntilClosed();
        }
      });
}

void TlsConnectionCore::closeSocket() {
  phase_ = Phase::closed;
  closeDeadline_.cancel();
  handshakeTimer_.cancel();
  asio::error_code ignored;
  stream_.lowest_layer().close(ignored);
  failPendingSends();
  // The owner's handler usually holds the owner's record of this connection, which holds the
  // connection: dropping it here breaks that cycle once nothing more can be reported.
  stateHandler_ = nullptr;
}

void TlsConnectionCore::report(Connection::State state, const std::string& error) {
  const bool terminal = state == Connection::State::failed || state == Connection::State::cancelled;
  if (terminal) {
    if (terminalStateReported_) return;
    terminalStateReported_ = true;
  }
  if (!stateHandler_) return;
  hostQueue_.post([handler = stateHandler_, state, error] { handler(state, error); });
}

void TlsConnectionCore::post(Connection::SendCompletion completion, bool written) {
  if (!completion) return;
  hostQueue_.post([completion = std::move(completion), written] { completion(written); });
}

}  // namespace tovrane
