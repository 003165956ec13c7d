#pragma once

// Internal to the TLS transport: only its own .cpp files include this (it pulls in Asio and
// OpenSSL).

#include <openssl/ssl.h>

#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/task_queue.h"
#include "host/net/connection.h"

namespace tovrane {

class NetworkThread;

// One accepted TLS connection. OpenSSL works on the non-blocking socket directly; the network
// thread waits for the socket's readiness, reads, and carries every write that has to wait. A
// send that finds nothing queued before it is written by the sending thread itself, so a reply
// needs no hand-over to the network thread. Every member below the mutex is used under it. Every
// handler of the owner runs as a host-queue task, once the mutex is released: posted, or run by
// the network thread itself while the host queue is idle. Pending operations hold the core
// through shared_from_this, so the owner may drop it at any time.
class TlsConnectionCore : public std::enable_shared_from_this<TlsConnectionCore> {
 public:
  // How long a closing connection may take to deliver its last bytes and see the phone's end of
  // stream before the socket is closed regardless.
  static constexpr std::chrono::seconds kCloseWait{1};
  // A continuous read stops reading ahead while this many bytes wait for the host queue.
  static constexpr std::size_t kReadAhead = 256 * 1024;
  // Larger sends are encrypted on the network thread, so a sender never spends long on one.
  static constexpr std::size_t kLargestDirectWrite = 64 * 1024;
  // A delivery up to this size may run on the network thread when the host queue is idle; a
  // larger one (a big line) goes to the host queue's thread while the network thread reads on.
  static constexpr std::size_t kLargestDeliveryRunHere = 64 * 1024;
  // Room left after the end of a held block when it is handed over: a line parser may read a
  // little past a line's end.
  static constexpr std::size_t kRoomAfterHeld = 4096;

  TlsConnectionCore(std::shared_ptr<NetworkThread> network, TaskQueue& hostQueue,
                    std::shared_ptr<asio::ssl::context> tls, asio::ip::tcp::socket socket,
                    std::chrono::milliseconds handshakeDeadline);
  ~TlsConnectionCore();

  std::optional<RemoteEndpoint> remoteEndpoint() const { return remoteEndpoint_; }

  void start(Connection::StateHandler handler);
  void receive(std::size_t minBytes, std::size_t maxBytes, Connection::ReceiveHandler handler);
  void receiveStream(std::size_t maxBytes, Connection::StreamHandler handler);
  void holdPartialLines(std::size_t upTo, std::weak_ptr<SpareBlocks> blocks);
  void send(std::string bytes, Connection::SendCompletion completion);
  SendBacklog sendBacklog();
  void cancel();
  // The owner is gone: its handlers are dropped, sends already queued still go out, then the
  // connection closes as after cancel().
  void abandon();

 private:
  enum class Phase { idle, handshaking, ready, closing, closed };
  // What an OpenSSL call left to wait for.
  enum class Blocked { no, onRead, onWrite, failed };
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
    bool write = true;       // false: only the completion is due, in turn (a send after the close)
    std::size_t offset = 0;  // bytes already written
    std::chrono::steady_clock::time_point queuedAt = std::chrono::steady_clock::now();
  };
  struct ReadOutcome {
    std::size_t bytes = 0;
    Blocked blocked = Blocked::no;  // no: the room is full, or the stream ended or failed
    bool endOfStream = false;
    std::optional<std::string> error;
  };
  // Holds the mutex. On leaving it hands the tasks queued for the host queue over after the
  // mutex is released: a host queue woken while the mutex is still held would only wait for it.
  class Lock {
   public:
    explicit Lock(TlsConnectionCore& core) : core_(core), lock_(core.mutex_) {}
    ~Lock() { core_.handOverToHost(lock_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    TlsConnectionCore& core_;
    std::unique_lock<std::mutex> lock_;
  };

  // On the network thread.
  void onCancel();
  void onReady(Blocked waitedFor, const asio::error_code& error);
  void resumeStream();

  // Everything below runs under the mutex, on whichever thread holds it.
  // Moves the connection on as far as the socket allows, then waits for what it needs.
  void progress();
  void fail(const std::string& error);
  void awaitSocket(Blocked what);

  Blocked handshake();
  Blocked readForReceives();
  Blocked readForStream();
  // One read into readBuffer_, or onto the end of held_; the outcome's bytes are those read now.
  ReadOutcome readIntoBuffer();
  ReadOutcome readIntoHeld();
  // Keeps back the bytes after the last 0x0A of a read (all of them without one).
  void holdTail(std::string& data);
  // Room in held_ for one more read: a line longer than one read gets a block for the whole
  // bound at once, so it is never reallocated (only address space until the bytes arrive).
  void makeRoomInHeld();
  // The held bytes, handed over; nothing is held after it.
  std::string releaseHeld();
  // Reads what is ready, up to `room` bytes.
  ReadOutcome readSome(char* data, std::size_t room);
  void completeReceive(std::string data, bool isComplete, std::optional<std::string> error);
  void deliver(Connection::ReceiveHandler handler, std::string data, bool isComplete,
               std::optional<std::string> error);
  void failPendingReceives(const std::string& error);
  void deliverToStream(std::string data, bool isComplete, std::optional<std::string> error);

  Blocked writeSends();
  void failPendingSends();
  // The front send is done (written or failed): its unwritten bytes leave the backlog.
  void popSend();
  void noteOldestUnsent();
  // After a write into TLS: the bytes it put on the socket are noted with their send's time.
  void noteSocketWrite(std::chrono::steady_clock::time_point queuedAt);
  // Forgets the writes the socket has sent on; the bytes it still holds unsent (0 when it
  // cannot tell).
  std::size_t pruneSentSocketWrites();

  Blocked shutdownTls();
  Blocked drainUntilClosed();
  void closeSocket();

  // What an OpenSSL call's result means; `errorText` is set when it failed.
  Blocked classify(int sslResult, std::string& errorText);

  void report(Connection::State state, const std::string& error = {});
  void post(Connection::SendCompletion completion, bool written);
  // Queues a task for the host queue, carrying `bytes` of received data; Lock hands it over.
  void toHost(Task task, std::size_t bytes = 0);
  // Posts the queued tasks with the mutex released, one thread at a time, in the order queued.
  void handOverToHost(std::unique_lock<std::mutex>& lock);

  const std::shared_ptr<NetworkThread> network_;
  TaskQueue& hostQueue_;
  const std::shared_ptr<asio::ssl::context> tls_;
  const std::chrono::milliseconds handshakeDeadline_;
  std::atomic<bool> cancelRequested_{false};

  std::mutex mutex_;
  asio::ip::tcp::socket socket_;
  const std::optional<RemoteEndpoint> remoteEndpoint_;
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl_;
  asio::steady_timer closeDeadline_;
  asio::steady_timer handshakeTimer_;

  Phase phase_ = Phase::idle;
  bool terminalStateReported_ = false;
  Connection::StateHandler stateHandler_;
  // A readiness wait is armed on the socket.
  bool awaitingRead_ = false;
  bool awaitingWrite_ = false;

  std::deque<PendingReceive> receives_;
  bool endOfStream_ = false;
  std::string received_;
  std::string readBuffer_;
  std::shared_ptr<StreamReader> reader_;
  std::size_t readerMaxBytes_ = 0;
  // Partial lines held back (see Connection::holdPartialLines); 0: every read is handed over.
  std::size_t holdUpTo_ = 0;
  std::weak_ptr<SpareBlocks> holdBlocks_;
  // The bytes of a line held back, and the warmer of its block's pages, which stops before the
  // block is handed over or freed (hence declared after it).
  std::string held_;
  std::unique_ptr<PageWarmer> heldWarmer_;

  std::deque<PendingSend> sends_;
  // The bytes of sends_ not yet written, and the steady clock (ns) when the front one was
  // queued (0 when none waits): written under the mutex.
  std::atomic<std::size_t> unsentBytes_{0};
  std::atomic<std::int64_t> oldestUnsentSince_{0};
  // What the socket took and has not sent on (the phone's receive window is shut): for each
  // write, the socket's byte count after it and when its send was queued, oldest first. Writes
  // queued within kSocketWriteGrain share one entry, so the list stays short.
  struct SocketWrite {
    std::uint64_t end = 0;
    std::chrono::steady_clock::time_point queuedAt;
  };
  static constexpr std::chrono::milliseconds kSocketWriteGrain{10};
  std::deque<SocketWrite> socketWrites_;
  std::uint64_t socketBytesWritten_ = 0;

  struct HostTask {
    Task task;
    bool mayRunHere;  // small enough to run on the network thread
  };
  std::vector<HostTask> toHost_;
  bool handingOver_ = false;

  bool tlsShutdownDone_ = false;
  bool writeSideShut_ = false;
  char drainBuffer_[4096];
};

}  // namespace tovrane
