/*
 * Runs one TLS connection as a state machine on a non-blocking socket. phase_ moves from idle
 * through handshaking and ready to closing and closed, or straight to closed on a failure. The
 * owner's calls and the socket's wake-ups change state under one mutex; progress() then takes the
 * handshake, writes, close and reads as far as the socket allows and arms a wait for what blocked,
 * which leads back to progress(). Results for the owner are queued in toHost_, and
 * handOverToHost() passes them on in order with the mutex released.
 */
#include "host/net/tls_connection_core.h"

#include <linux/sockios.h>
#include <openssl/err.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <asio/ssl/error.hpp>
#include <cstring>
#include <system_error>

#include "base/network_thread.h"
#include "base/task_queue.h"
#include "host/net/socket_bio.h"
#include "host/net/tls_connection.h"
#include "host/net/tls_remote_endpoint.h"

namespace tovrane {

namespace {

std::string cancelledText() { return asio::error_code(asio::error::operation_aborted).message(); }

// An SSL object that works on the socket directly. Reading ahead takes a record's header and body
// (and whatever follows) in one system call; partial writes let a large send go out record by
// record as the socket takes it.
SSL* newSsl(SSL_CTX* context, int fd) {
  SSL* ssl = SSL_new(context);
  if (ssl == nullptr) return nullptr;
  BIO* bio = newSocketBio(fd);
  if (bio == nullptr) {
    SSL_free(ssl);
    return nullptr;
  }
  // One BIO serves both directions, and the SSL object owns it from here on: SSL_free() then frees
  // it as well.
  SSL_set_bio(ssl, bio, bio);
  SSL_set_accept_state(ssl);
  SSL_set_read_ahead(ssl, 1);
  // Without the second mode a blocked write would have to be retried from the same buffer address,
  // not just with the same bytes.
  SSL_set_mode(ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // The phone closing its side without close_notify (which phones do when they drop a
  // connection) is an end of stream like an orderly close; neither loses bytes already received.
  SSL_set_options(ssl, SSL_OP_IGNORE_UNEXPECTED_EOF);
  return ssl;
}

}  // namespace

TlsConnectionCore::TlsConnectionCore(std::shared_ptr<NetworkThread> network, TaskQueue& hostQueue,
                                     std::shared_ptr<asio::ssl::context> tls,
                                     asio::ip::tcp::socket socket,
                                     std::chrono::milliseconds handshakeDeadline)
    : network_(std::move(network)),
      hostQueue_(hostQueue),
      tls_(std::move(tls)),
      handshakeDeadline_(handshakeDeadline),
      socket_(std::move(socket)),
      remoteEndpoint_(remoteEndpointOfSocket(socket_.native_handle())),
      ssl_(newSsl(tls_->native_handle(), socket_.native_handle()), &SSL_free),
      closeDeadline_(network_->context()),
      handshakeTimer_(network_->context()) {
  // The TLS calls run with the mutex held, so a blocking read or write would stall every thread
  // that calls send() or sendBacklog().
  asio::error_code ignored;
  socket_.non_blocking(true, ignored);
}

TlsConnectionCore::~TlsConnectionCore() = default;

// ---------------------------------------------------------------------------------------------
// The owner's calls

void TlsConnectionCore::start(Connection::StateHandler handler) {
  // Arming the handshake from the caller's thread costs the network thread no extra wake-up: it
  // wakes once, when the phone's first flight is there.
  Lock lock(*this);
  // Cancelled before it was started (nothing to report), or started twice.
  if (phase_ != Phase::idle || cancelRequested_) return;
  stateHandler_ = std::move(handler);
  if (!ssl_) {
    fail("the TLS session could not be created");
    return;
  }
  phase_ = Phase::handshaking;
  handshakeTimer_.expires_after(handshakeDeadline_);
  handshakeTimer_.async_wait([self = shared_from_this()](const asio::error_code& error) {
    if (error) return;
    Lock lock(*self);
    // The timer may have expired, with this callback already waiting for the mutex, when the
    // handshake completes. Cancelling the timer cannot recall it, so the phase decides.
    if (self->phase_ == Phase::handshaking) {
      self->fail(asio::error_code(asio::error::timed_out).message());
    }
  });
  // The phone speaks first in a TLS handshake, so there is nothing to do until bytes arrive.
  awaitSocket(Blocked::onRead);
}

void TlsConnectionCore::receive(std::size_t minBytes, std::size_t maxBytes,
                                Connection::ReceiveHandler handler) {
  maxBytes = std::max<std::size_t>(maxBytes, 1);
  // The maximum is fixed first because clamp needs its lower bound not above its upper one. A
  // request for 0 to 0 bytes becomes 1 to 1, and one for 10 to 4 becomes 4 to 4.
  minBytes = std::clamp<std::size_t>(minBytes, 1, maxBytes);
  network_->post(
      [self = shared_from_this(), minBytes, maxBytes, handler = std::move(handler)]() mutable {
        Lock lock(*self);
        if (self->phase_ == Phase::closing || self->phase_ == Phase::closed) {
          // A receive that comes too late still gets its answer, so its handler is not left
          // waiting.
          self->deliver(std::move(handler), {}, false, cancelledText());
          return;
        }
        self->receives_.push_back({minBytes, maxBytes, std::move(handler)});
        self->progress();
      });
}

void TlsConnectionCore::receiveStream(std::size_t maxBytes, Connection::StreamHandler handler) {
  // Shared because the tasks queued for the host use the reader's counters and flags after the
  // connection has let go of it.
  auto reader = std::make_shared<StreamReader>(std::move(handler));
  {
    // Before the handshake is done the reads begin with it, on the network thread.
    Lock lock(*this);
    if (phase_ == Phase::idle || phase_ == Phase::handshaking) {
      reader_ = std::move(reader);
      readerMaxBytes_ = std::max<std::size_t>(maxBytes, 1);
      return;
    }
  }
  network_->post([self = shared_from_this(), reader = std::move(reader),
                  maxBytes = std::max<std::size_t>(maxBytes, 1)]() mutable {
    Lock lock(*self);
    // Stored even when the connection is closing: deliverToStream() takes the reader from reader_
    // and clears it after the final delivery.
    self->reader_ = std::move(reader);
    self->readerMaxBytes_ = maxBytes;
    if (self->phase_ == Phase::closing || self->phase_ == Phase::closed) {
      self->deliverToStream({}, false, cancelledText());
      return;
    }
    self->progress();
  });
}

void TlsConnectionCore::holdPartialLines(std::size_t upTo, std::weak_ptr<SpareBlocks> blocks) {
  Lock lock(*this);
  // A limit of 0 leaves the holding of partial lines off, as readForStream() then skips
  // holdTail().
  holdUpTo_ = upTo;
  holdBlocks_ = std::move(blocks);
}

void TlsConnectionCore::send(std::string bytes, Connection::SendCompletion completion) {
  Lock lock(*this);
  // Once the close is asked for nothing new is written; the sender still learns it is done,
  // after the completions of the earlier sends.
  if (cancelRequested_ || phase_ == Phase::closing || phase_ == Phase::closed) {
    if (!sends_.empty()) {
      // The entry has no bytes and is marked as not to be written, so writeSends() merely reports
      // false for it when its turn comes.
      sends_.push_back({{}, std::move(completion), /*write=*/false});
    } else {
      post(std::move(completion), false);
    }
    return;
  }
  if (!sends_.empty()) {
    const PendingSend& front = sends_.front();
    // The rest of the send at the front does not count. With 20 MiB unsent and 2 MiB of a 12 MiB
    // front already written, 10 MiB wait behind it, so another 7 MiB would pass the 16 MiB limit.
    // A send into an empty queue is not limited at all.
    const std::size_t behind = unsentBytes_ - (front.bytes.size() - front.offset);
    if (behind + bytes.size() > TlsConnection::kMaxUnsentBehind) {
      post(std::move(completion), false);
      if (phase_ == Phase::ready) fail(std::string(Connection::kTooSlowError));
      return;
    }
  }
  // Taken before the bytes are moved into the queue, after which their size is gone.
  const bool direct = bytes.size() <= kLargestDirectWrite;
  unsentBytes_ += bytes.size();
  sends_.push_back({std::move(bytes), std::move(completion)});
  if (sends_.size() == 1) noteOldestUnsent();
  // Earlier sends are still going out: whoever carries them carries this one after them.
  if (sends_.size() > 1 || phase_ != Phase::ready) return;
  if (direct) {
    // A small send is encrypted and written on the caller's thread, which spares waking the
    // network thread. A direction that blocks is awaited here, because progress() is not involved.
    const Blocked blocked = writeSends();
    if (blocked == Blocked::onRead || blocked == Blocked::onWrite) awaitSocket(blocked);
    return;
  }
  // A larger send is left to the network thread, so the caller does not spend its time encrypting
  // it.
  network_->post([self = shared_from_this()] {
    Lock lock(*self);
    self->progress();
  });
}

void TlsConnectionCore::cancel() {
  // The flag makes send() refuse new bytes at once, before onCancel() has run. Further calls find
  // it set and post nothing.
  if (cancelRequested_.exchange(true)) return;
  network_->post([self = shared_from_this()] { self->onCancel(); });
}

void TlsConnectionCore::abandon() {
  // Unlike cancel() this does not stop when the flag is already set: the handlers have to be
  // silenced even if a close is under way.
  cancelRequested_ = true;
  network_->post([self = shared_from_this()] {
    {
      Lock lock(*self);
      self->stateHandler_ = nullptr;
      // The entries stay in the queue with an empty handler, which deliver() skips, so the code
      // that empties the queue needs no special case.
      for (PendingReceive& receive : self->receives_) receive.handler = nullptr;
      if (self->reader_) self->reader_->stopped = true;
    }
    self->onCancel();
  });
}

// ---------------------------------------------------------------------------------------------
// Network thread

void TlsConnectionCore::onCancel() {
  Lock lock(*this);
  switch (phase_) {
    case Phase::idle:
    case Phase::handshaking:
      // No TLS session yet: nothing to deliver or to close gracefully.
      phase_ = Phase::closed;
      // Reported before closeSocket(), which drops the state handler.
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
      // The deadline covers the rest of the close: the remaining sends, the close_notify and the
      // wait for the phone's end of stream.
      closeDeadline_.async_wait([self = shared_from_this()](const asio::error_code& error) {
        if (error) return;
        Lock lock(*self);
        if (self->phase_ == Phase::closing) self->closeSocket();
      });
      // Sends queued before the cancel go out first; the close_notify follows them.
      progress();
      return;
    case Phase::closing:
    case Phase::closed:
      return;
  }
}

void TlsConnectionCore::onReady(Blocked waitedFor, const asio::error_code& error) {
  Lock lock(*this);
  (waitedFor == Blocked::onRead ? awaitingRead_ : awaitingWrite_) = false;
  // Closing the socket aborts its waits, and those need no further work. Other wait errors go on
  // to progress(), where the next socket call can report them with its own error text.
  if (error == asio::error::operation_aborted || phase_ == Phase::closed) return;
  progress();
}

void TlsConnectionCore::resumeStream() {
  Lock lock(*this);
  progress();
}

// ---------------------------------------------------------------------------------------------
// Under the mutex

void TlsConnectionCore::progress() {
  bool readable = false, writable = false;
  // Gathers what the steps are blocked on. TLS may have to read in order to write and the reverse,
  // so the direction comes from the step's result, not from its kind. False means that the
  // connection is closed and nothing more may be tried.
  const auto note = [&](Blocked blocked) {
    readable = readable || blocked == Blocked::onRead;
    writable = writable || blocked == Blocked::onWrite;
    return blocked != Blocked::failed;
  };
  // A handshake that completes falls through to the writes and reads below. Sends queued during it
  // go out now, and bytes that were read ahead with the phone's last flight are taken now: they
  // have left the socket, so no wait would wake for them.
  if (phase_ == Phase::handshaking && !note(handshake())) return;
  if (phase_ == Phase::ready || phase_ == Phase::closing) {
    if (!note(writeSends())) return;
    if (phase_ == Phase::closing && sends_.empty()) {
      // The close_notify waits until the send queue is empty, and draining begins once the write
      // side is shut. If shutdownTls() blocks, the direction is noted and the step is repeated
      // after the wait.
      if (!writeSideShut_) note(shutdownTls());
      if (writeSideShut_ && !note(drainUntilClosed())) return;
    }
  }
  if (phase_ == Phase::ready && !note(reader_ ? readForStream() : readForReceives())) return;
  if (phase_ == Phase::closed) return;
  if (readable) awaitSocket(Blocked::onRead);
  if (writable) awaitSocket(Blocked::onWrite);
}

void TlsConnectionCore::awaitSocket(Blocked what) {
  if (phase_ == Phase::closed) return;
  const bool forRead = what == Blocked::onRead;
  bool& armed = forRead ? awaitingRead_ : awaitingWrite_;
  // One wait per direction is enough. progress() also runs after sends and host tasks, and without
  // this check those runs would pile up waits for the same event.
  if (armed) return;
  armed = true;
  socket_.async_wait(forRead ? asio::socket_base::wait_read : asio::socket_base::wait_write,
                     [self = shared_from_this(), what](const asio::error_code& error) {
                       self->onReady(what, error);
                     });
}

void TlsConnectionCore::fail(const std::string& error) {
  phase_ = Phase::closed;
  report(Connection::State::failed, error);
  // Whoever found the error may have delivered it already to the first receive or to the stream,
  // which took that receive or reader away. This reaches those still left, so none is told twice.
  failPendingReceives(error);
  closeSocket();
}

TlsConnectionCore::Blocked TlsConnectionCore::classify(int sslResult, std::string& errorText) {
  const int reason = SSL_get_error(ssl_.get(), sslResult);
  switch (reason) {
    case SSL_ERROR_WANT_READ:
      return Blocked::onRead;
    case SSL_ERROR_WANT_WRITE:
      return Blocked::onWrite;
    case SSL_ERROR_ZERO_RETURN:
      errorText = asio::error_code(asio::error::eof).message();
      return Blocked::failed;
    case SSL_ERROR_SYSCALL:
      // The BIO stored the errno at the failing call, since errno itself may have changed by now.
      // Zero means that recv() reported the end of the stream rather than an error.
      if (const int code = socketBioErrno(SSL_get_rbio(ssl_.get())); code != 0) {
        errorText = std::error_code(code, std::system_category()).message();
      } else {
        errorText = asio::error_code(asio::error::eof).message();
      }
      return Blocked::failed;
    default: {
      const unsigned long code = ERR_get_error();
      errorText =
          code == 0
              ? std::string("TLS failure")
              : asio::error_code(static_cast<int>(code), asio::error::get_ssl_category()).message();
      return Blocked::failed;
    }
  }
}

TlsConnectionCore::Blocked TlsConnectionCore::handshake() {
  // OpenSSL's error queue belongs to the thread, which may serve other connections too. A stale
  // entry would make SSL_get_error() report a failure where this call merely blocked, so the queue
  // is emptied before the SSL calls whose result is classified.
  ERR_clear_error();
  const int result = SSL_do_handshake(ssl_.get());
  if (result == 1) {
    phase_ = Phase::ready;
    handshakeTimer_.cancel();
    report(Connection::State::ready);
    return Blocked::no;
  }
  std::string error;
  const Blocked blocked = classify(result, error);
  if (blocked == Blocked::failed) fail(error);
  return blocked;
}

// ---------------------------------------------------------------------------------------------
// Reading

TlsConnectionCore::ReadOutcome TlsConnectionCore::readSome(char* data, std::size_t room) {
  ReadOutcome outcome;
  // One SSL_read_ex() returns at most one record's data, so the loop gathers records until the
  // room is full or the socket has no more. Stopping at full room says nothing about the socket:
  // more bytes may wait inside the SSL object.
  while (outcome.bytes < room) {
    ERR_clear_error();
    std::size_t read = 0;
    const int result = SSL_read_ex(ssl_.get(), data + outcome.bytes, room - outcome.bytes, &read);
    if (result == 1) {
      outcome.bytes += read;
      continue;
    }
    // Checked before classify(), which would treat the phone's close_notify as a failure.
    if (SSL_get_error(ssl_.get(), result) == SSL_ERROR_ZERO_RETURN) {
      outcome.endOfStream = true;
      break;
    }
    std::string error;
    outcome.blocked = classify(result, error);
    if (outcome.blocked == Blocked::failed) {
      // The failure travels as a text next to the bytes read before it, so the caller can deliver
      // those bytes first.
      outcome.blocked = Blocked::no;
      outcome.error = std::move(error);
    }
    break;
  }
  return outcome;
}

TlsConnectionCore::Blocked TlsConnectionCore::readForReceives() {
  while (!receives_.empty()) {
    if (endOfStream_) {
      // The first receive after the end gets what was left over; later ones get no bytes, and all
      // are marked complete.
      completeReceive(std::exchange(received_, {}), true, std::nullopt);
      continue;
    }
    const PendingReceive& next = receives_.front();
    // received_ holds fewer bytes than the receive's minimum, hence fewer than its maximum.
    const std::size_t held = received_.size();
    // For a receive of 4 to 10 bytes with 3 held, the string grows to 10 and up to 7 bytes are
    // read behind the 3. If 2 arrive it shrinks to 5, which meets the minimum and completes the
    // receive.
    received_.resize(next.maxBytes);
    ReadOutcome outcome = readSome(received_.data() + held, next.maxBytes - held);
    received_.resize(held + outcome.bytes);
    if (outcome.error) {
      // Copied because the outcome's own text is moved into the handler's task, and fail() needs
      // it afterwards.
      const std::string error = *outcome.error;
      completeReceive(std::exchange(received_, {}), false, std::move(outcome.error));
      fail(error);
      return Blocked::failed;
    }
    if (outcome.endOfStream) {
      endOfStream_ = true;
      continue;
    }
    // Too few bytes: they stay in received_, and the receive stays at the front for the next
    // wake-up.
    if (received_.size() < next.minBytes) return outcome.blocked;
    completeReceive(std::exchange(received_, {}), false, std::nullopt);
  }
  return Blocked::no;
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
  // Read before the data is moved into the task; toHost() uses it to decide where the task may
  // run.
  const std::size_t size = data.size();
  Task task = [handler = std::move(handler), data = std::move(data), isComplete,
               error = std::move(error)]() mutable {
    handler(std::move(data), isComplete, std::move(error));
  };
  toHost(std::move(task), size);
}

void TlsConnectionCore::failPendingReceives(const std::string& error) {
  while (!receives_.empty()) completeReceive({}, false, error);
  if (reader_) deliverToStream({}, false, error);
}

// Continuous read: whatever is ready is read at once and handed over, so a phone's lines wait
// for no round trip through the host queue.
TlsConnectionCore::Blocked TlsConnectionCore::readForStream() {
  std::size_t heldThisTurn = 0;
  for (;;) {
    if (!reader_) return Blocked::no;
    // Set on the host's side when the handler wants no more. The reader and the bytes held for it
    // are dropped here, under the mutex that guards them.
    if (reader_->stopped) {
      reader_.reset();
      heldWarmer_.reset();
      held_ = {};
      return Blocked::no;
    }
    if (reader_->waiting >= kReadAhead) {
      // If the second check passes and the flag is still set, this loop takes it back and reads
      // on. If it was already cleared, the host's task has posted resumeStream(), and going on
      // here as well would do the same work twice.
      reader_->paused = true;
      // The host may have caught up between the check and the flag; whoever clears the flag
      // reads on.
      if (reader_->waiting >= kReadAhead || !reader_->paused.exchange(false)) return Blocked::no;
    }
    const bool holding = !held_.empty();
    ReadOutcome outcome = holding ? readIntoHeld() : readIntoBuffer();
    if (outcome.bytes == 0 && !outcome.endOfStream && !outcome.error) return outcome.blocked;
    const bool streamGoesOn = !outcome.endOfStream && !outcome.error;
    std::string data;
    if (holding) {
      // Looking through the new bytes is enough, since held_ contained no 0x0A before this read.
      const bool lineEnded =
          std::memchr(held_.data() + held_.size() - outcome.bytes, '\n', outcome.bytes) != nullptr;
      if (!lineEnded && held_.size() <= holdUpTo_ && streamGoesOn) {
        if (outcome.blocked != Blocked::no) return outcome.blocked;
        // A big line arriving fast must not keep the other phones' reads waiting until its end.
        heldThisTurn += outcome.bytes;
        if (heldThisTurn >= kReadAhead) {
          // Gives the network thread back after kReadAhead bytes of one line. The reading is
          // posted again rather than left to a socket wait, because the remaining bytes may
          // already be inside the SSL object.
          network_->post([self = shared_from_this()] { self->resumeStream(); });
          return Blocked::no;
        }
        continue;
      }
      data = releaseHeld();
    } else {
      // With a 64 KiB buffer, a read of less than 8 KiB is copied into a string of its own size.
      // From 8 KiB on the buffer itself is handed over, and readIntoBuffer() makes a new one.
      if (outcome.bytes * 8 < readBuffer_.size()) {
        data.assign(readBuffer_.data(), outcome.bytes);  // a short read: a copy, the buffer stays
      } else {
        data = std::move(readBuffer_);
        data.resize(outcome.bytes);
        readBuffer_ = {};
      }
      if (holdUpTo_ > 0 && streamGoesOn) {
        holdTail(data);
        // The whole read was part of an unfinished line and is held now, so there is nothing to
        // deliver.
        if (data.empty()) {
          if (outcome.blocked != Blocked::no) return outcome.blocked;
          continue;
        }
      }
    }
    if (outcome.error) {
      const std::string error = *outcome.error;
      deliverToStream(std::move(data), false, std::move(outcome.error));
      // The stream was given its bytes and the error just before, which cleared reader_, so fail()
      // does not send the error to it again.
      fail(error);
      return Blocked::failed;
    }
    if (outcome.endOfStream) {
      endOfStream_ = true;
      deliverToStream(std::move(data), true, std::nullopt);
      // The phase stays ready: a phone that closed its side can still be sent to, while reading
      // ends because reader_ is gone.
      return Blocked::no;
    }
    deliverToStream(std::move(data), false, std::nullopt);
    if (outcome.blocked != Blocked::no) return outcome.blocked;
  }
}

void TlsConnectionCore::holdTail(std::string& data) {
  const auto* lastEnd = static_cast<const char*>(::memrchr(data.data(), '\n', data.size()));
  // In "ab\ncd" the last 0x0A is at index 2, so the cut is 3: "cd" is held and "ab\n" stays to be
  // delivered. Without a 0x0A the cut is 0 and everything is held.
  const std::size_t cut = lastEnd == nullptr ? 0 : lastEnd - data.data() + 1;
  if (cut == data.size()) return;
  // The tail is at most one read long, so this leaves room for the next full read and
  // makeRoomInHeld() does not have to move it at once.
  held_.reserve(2 * readerMaxBytes_ + kRoomAfterHeld);
  held_.append(data, cut);
  data.resize(cut);
}

void TlsConnectionCore::makeRoomInHeld() {
  if (held_.capacity() >= held_.size() + readerMaxBytes_ + kRoomAfterHeld) return;
  // Sized for the holding limit plus one more read. A line is handed over once it exceeds the
  // limit, so it normally moves into such a block once instead of at every growth.
  const std::size_t room = std::max(holdUpTo_, held_.size()) + readerMaxBytes_ + kRoomAfterHeld;
  SpareBlocks::Writable writable;
  if (const auto blocks = holdBlocks_.lock()) {
    writable = blocks->takeWritable(room);
  } else {
    writable.block.reserve(room);
  }
  if (writable.warmer) writable.warmer->claim(held_.size());
  writable.block.append(held_);
  // The old warmer works on the old block's memory, so it ends before that block is replaced. The
  // new one moves in after its block.
  heldWarmer_.reset();
  held_ = std::move(writable.block);
  heldWarmer_ = std::move(writable.warmer);
}

TlsConnectionCore::ReadOutcome TlsConnectionCore::readIntoBuffer() {
  readBuffer_.resize(readerMaxBytes_);
  return readSome(readBuffer_.data(), readBuffer_.size());
}

TlsConnectionCore::ReadOutcome TlsConnectionCore::readIntoHeld() {
  makeRoomInHeld();
  const std::size_t before = held_.size();
  if (heldWarmer_) heldWarmer_->claim(before + readerMaxBytes_);
  // Makes the room part of the string, filled with zeros, so that the read can write into it. The
  // second resize cuts off what was not filled.
  held_.resize(before + readerMaxBytes_);
  ReadOutcome outcome = readSome(held_.data() + before, readerMaxBytes_);
  held_.resize(before + outcome.bytes);
  return outcome;
}

std::string TlsConnectionCore::releaseHeld() {
  heldWarmer_.reset();
  return std::exchange(held_, {});
}

void TlsConnectionCore::deliverToStream(std::string data, bool isComplete,
                                        std::optional<std::string> error) {
  const bool last = isComplete || error.has_value();
  // Needs a reader in reader_. After a final delivery the member is empty, which ends further
  // reads and keeps a second final message from being sent.
  std::shared_ptr<StreamReader> reader = reader_;
  if (last) reader_.reset();
  const std::size_t size = data.size();
  // Counted before the task is queued and taken off after the handler returns, so `waiting` covers
  // bytes that are queued as well as those being handled.
  reader->waiting += size;
  toHost(
      [self = shared_from_this(), reader = std::move(reader), data = std::move(data), isComplete,
       error = std::move(error), last, size]() mutable {
        bool more = false;
        // A handler that returned false, or an owner that has gone, sets `stopped`. Deliveries
        // queued before that are then dropped, but their bytes are still taken off the count.
        if (!reader->stopped && reader->handler) {
          more = reader->handler(std::move(data), isComplete, std::move(error));
        }
        if (!more || last) {
          reader->stopped = true;
          // The handler usually holds the connection's owner: let go of it once it is done.
          reader->handler = nullptr;
        }
        if (reader->waiting -= size;
            reader->waiting < kReadAhead && reader->paused.exchange(false)) {
          // exchange() gives the set flag to one side only, so a pause is followed by one resume.
          self->network_->post([self] { self->resumeStream(); });
        }
      },
      size);
}

// ---------------------------------------------------------------------------------------------
// Writing and closing

TlsConnectionCore::Blocked TlsConnectionCore::writeSends() {
  while (!sends_.empty()) {
    PendingSend& next = sends_.front();
    // Partial writes move the offset forward, possibly a record at a time. An entry that is not to
    // be written skips this loop and completes with false.
    while (next.write && next.offset < next.bytes.size()) {
      ERR_clear_error();
      std::size_t written = 0;
      const int result = SSL_write_ex(ssl_.get(), next.bytes.data() + next.offset,
                                      next.bytes.size() - next.offset, &written);
      // Noted before the result is looked at, because a call that ends up blocked may still have
      // passed bytes to the socket.
      noteSocketWrite(next.queuedAt);
      if (result == 1) {
        next.offset += written;
        unsentBytes_ -= written;
        continue;
      }
      std::string error;
      const Blocked blocked = classify(result, error);
      // The entry keeps its place and its offset, as OpenSSL expects a blocked write to be
      // repeated with the same bytes. Later sends are added behind it and do not disturb that.
      if (blocked != Blocked::failed) return blocked;
      post(std::move(next.completion), false);
      // Removed before the connection is closed, since failPendingSends() would otherwise complete
      // it a second time.
      popSend();
      if (phase_ == Phase::ready) {
        fail(error);
      } else {
        // While closing, `cancelled` has already been reported, so the socket is closed without
        // another state change for the owner.
        closeSocket();
      }
      return Blocked::failed;
    }
    post(std::move(next.completion), next.write);
    popSend();
  }
  return Blocked::no;
}

void TlsConnectionCore::failPendingSends() {
  while (!sends_.empty()) {
    post(std::move(sends_.front().completion), false);
    popSend();
  }
}

void TlsConnectionCore::popSend() {
  const PendingSend& front = sends_.front();
  // Takes off what was never written. If 100 of 300 bytes went out, writeSends() has already
  // subtracted those 100 and 200 remain; for a finished send this is 0.
  if (front.write) unsentBytes_ -= front.bytes.size() - front.offset;
  sends_.pop_front();
  noteOldestUnsent();
}

void TlsConnectionCore::noteOldestUnsent() {
  // Zero stands for an empty queue, and sendBacklog() reads it that way.
  oldestUnsentSince_ = sends_.empty() ? 0
                                      : std::chrono::duration_cast<std::chrono::nanoseconds>(
                                            sends_.front().queuedAt.time_since_epoch())
                                            .count();
}

void TlsConnectionCore::noteSocketWrite(std::chrono::steady_clock::time_point queuedAt) {
  // Counts the bytes the BIO passed to the socket since the connection began, TLS framing
  // included, so it is larger than the sum of the sends. An unchanged total means nothing new
  // reached the socket.
  const std::uint64_t total = BIO_number_written(SSL_get_wbio(ssl_.get()));
  if (total <= socketBytesWritten_) return;
  socketBytesWritten_ = total;
  // Sends queued close together share an entry, which keeps the earliest time. If the last entry
  // ends at 1000 and the total is now 1500, its end becomes 1500. The age reported later can be
  // too high by less than the grain, but not too low.
  if (!socketWrites_.empty() && queuedAt - socketWrites_.back().queuedAt < kSocketWriteGrain) {
    socketWrites_.back().end = total;
  } else {
    socketWrites_.push_back({total, queuedAt});
  }
  // Nobody may ask for the backlog for a long time (no sound): the list is kept short here too.
  if (socketWrites_.size() > 64) pruneSentSocketWrites();
}

std::size_t TlsConnectionCore::pruneSentSocketWrites() {
  int notSent = 0;
  if (!socket_.is_open() || ::ioctl(socket_.native_handle(), SIOCOUTQNSD, &notSent) != 0 ||
      notSent < 0) {
    return 0;
  }
  // With 10000 bytes written and 3000 not yet sent, everything up to 7000 is out: entries ending
  // at 4000 and 7000 go, one ending at 10000 stays. The minimum keeps the unsigned subtraction
  // from wrapping.
  const std::uint64_t sentUpTo =
      socketBytesWritten_ - std::min<std::uint64_t>(socketBytesWritten_, notSent);
  while (!socketWrites_.empty() && socketWrites_.front().end <= sentUpTo) {
    socketWrites_.pop_front();
  }
  return static_cast<std::size_t>(notSent);
}

SendBacklog TlsConnectionCore::sendBacklog() {
  // Not Lock: nothing is queued for the host here.
  std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  SendBacklog backlog;
  const std::int64_t since = oldestUnsentSince_;
  if (unsentBytes_ > 0 && since != 0) {
    backlog.bytes = unsentBytes_;
    backlog.oldestAge = now.time_since_epoch() - std::chrono::nanoseconds(since);
  }
  // Pruning comes first, so that the front entry below is the oldest one with bytes the kernel
  // still holds.
  const std::size_t inSocket = pruneSentSocketWrites();
  if (inSocket > 0 && !socketWrites_.empty()) {
    backlog.socketBytes = inSocket;
    backlog.oldestAge =
        std::max<std::chrono::nanoseconds>(backlog.oldestAge, now - socketWrites_.front().queuedAt);
  }
  backlog.oldestAge = std::max(backlog.oldestAge, std::chrono::nanoseconds::zero());
  return backlog;
}

TlsConnectionCore::Blocked TlsConnectionCore::shutdownTls() {
  if (!tlsShutdownDone_) {
    // Marking the phone's close_notify as received makes SSL_shutdown send ours once and
    // return, instead of waiting for the phone's answer.
    SSL* ssl = ssl_.get();
    SSL_set_shutdown(ssl, SSL_get_shutdown(ssl) | SSL_RECEIVED_SHUTDOWN);
    ERR_clear_error();
    const int result = SSL_shutdown(ssl);
    if (result < 0) {
      std::string ignored;
      const Blocked blocked = classify(result, ignored);
      // A blocked shutdown is tried again on the next turn. After a real failure no close_notify
      // can be sent, so the code goes on to shut the socket's write side.
      if (blocked != Blocked::failed) return blocked;
    }
    tlsShutdownDone_ = true;
  }
  asio::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  writeSideShut_ = true;
  return Blocked::no;
}

TlsConnectionCore::Blocked TlsConnectionCore::drainUntilClosed() {
  // Reading what the phone still sends until its end of stream, rather than closing with
  // unread bytes, keeps the kernel from answering with a reset that could destroy the last line
  // before the phone has read it.
  for (;;) {
    asio::error_code error;
    // Reads the socket directly, past TLS, because the bytes are thrown away.
    socket_.read_some(asio::buffer(drainBuffer_), error);
    if (error == asio::error::would_block || error == asio::error::try_again) {
      return Blocked::onRead;
    }
    if (error == asio::error::interrupted) continue;
    // Asio reports the end of the stream as an error too, so this is also the orderly way out. A
    // phone that never closes is cut off by closeDeadline_.
    if (error) {
      closeSocket();
      return Blocked::failed;
    }
  }
}

void TlsConnectionCore::closeSocket() {
  phase_ = Phase::closed;
  closeDeadline_.cancel();
  handshakeTimer_.cancel();
  asio::error_code ignored;
  // Closing ends the pending socket waits with operation_aborted. Their callbacks, like those of
  // the cancelled timers, then give up their references to this object.
  socket_.close(ignored);
  failPendingSends();
  // The owner's handler usually holds the owner's record of this connection, which holds the
  // connection: dropping it here breaks that cycle once nothing more can be reported.
  stateHandler_ = nullptr;
}

void TlsConnectionCore::report(Connection::State state, const std::string& error) {
  // The first final state wins: if a cancelled connection fails afterwards, the owner hears just
  // `cancelled`.
  const bool terminal = state == Connection::State::failed || state == Connection::State::cancelled;
  if (terminal) {
    if (terminalStateReported_) return;
    terminalStateReported_ = true;
  }
  if (!stateHandler_) return;
  toHost([handler = stateHandler_, state, error] { handler(state, error); });
}

void TlsConnectionCore::post(Connection::SendCompletion completion, bool written) {
  if (!completion) return;
  toHost([completion = std::move(completion), written] { completion(written); });
}

void TlsConnectionCore::toHost(Task task, std::size_t bytes) {
  // Queued here and not run, since the caller holds the mutex and a handler may call back into the
  // connection.
  toHost_.push_back({std::move(task), bytes <= kLargestDeliveryRunHere});
}

// Entered and left with the mutex held, but it is released in between, so the caller cannot rely
// on state it read before.
void TlsConnectionCore::handOverToHost(std::unique_lock<std::mutex>& lock) {
  // Whoever is already handing over takes these too, after its own: the order stays.
  if (handingOver_) return;
  handingOver_ = true;
  // The network thread runs a small task itself when the host queue is idle: waking the host
  // queue's thread would cost more than most lines' work.
  const bool onNetworkThread = network_->isCurrent();
  while (!toHost_.empty()) {
    std::vector<HostTask> batch;
    batch.swap(toHost_);
    // A task may run right here through postOrRunIfIdle(). If its handler calls send(), that needs
    // the mutex, which would deadlock if it were still held. What such a call queues finds
    // handingOver_ set and is picked up by the next round of this loop.
    lock.unlock();
    for (HostTask& handed : batch) {
      if (onNetworkThread && handed.mayRunHere) {
        hostQueue_.postOrRunIfIdle(std::move(handed.task));
      } else {
        hostQueue_.post(std::move(handed.task));
      }
    }
    lock.lock();
  }
  handingOver_ = false;
}

}  // namespace tovrane
