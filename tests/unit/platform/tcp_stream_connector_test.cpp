/*
 * Runs the TCP connector against real sockets on the loopback interface. Each test that needs a
 * peer opens a listener, connects to its port and waits for the first state before exchanging
 * bytes; the peer side runs on a std::async thread. The connector's callbacks fulfil promises on
 * which the test thread waits, with kWait as the limit. With the fixture, receiving and dropping a
 * connection happen on its queue, while sends may also come from another thread; one test uses a
 * connector that was given no queue.
 */
#include "platform/linux/tcp_stream_connector.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "base/serial_queue.h"

namespace tovrane {
namespace {

using namespace std::chrono_literals;

// Bounds each single wait, not a whole test: readOneConnection() starts a new limit for every
// poll.
constexpr auto kWait = 10s;

// A listening socket on 127.0.0.1 with a port the kernel chose.
class LoopbackListener {
 public:
  LoopbackListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 in the bind lets the kernel pick a free port, and getsockname then overwrites address
    // with the real one. The order is fixed: before the bind there is no port to read.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "cannot listen on loopback";
    }
    // Kept apart from the socket, so port() still answers after closeListener(); the failure test
    // uses this to aim at a port it has just closed.
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackListener() { closeListener(); }

  std::uint16_t port() const { return port_; }
  int fd() const { return fd_; }
  void closeListener() {
    if (fd_ >= 0) ::close(fd_);
    // Marks the socket as gone, so the destructor does not close the same number a second time.
    fd_ = -1;
  }

  // Accepts one connection on another thread, writes the reply and ends its half of the
  // stream; gives whether the reply was written and the accepted socket, which the test closes.
  std::future<std::pair<bool, int>> serveOnce(std::string reply) {
    // The task uses this, so the listener must outlive it. Callers declare the future after the
    // listener; it is destroyed first, and the destructor of a std::async future waits for the
    // task.
    return std::async(std::launch::async, [this, reply = std::move(reply)] {
      const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      const bool written =
          ::write(connection, reply.data(), reply.size()) == static_cast<ssize_t>(reply.size());
      ::shutdown(connection, SHUT_WR);
      return std::make_pair(written, connection);
    });
  }

  // Accepts one connection and reads it to its end. Nothing when the peer does not close it.
  std::optional<std::string> readOneConnection() {
    // Polling before accept turns a connection that never comes into nullopt after kWait instead
    // of a thread blocked for good.
    if (!waitReadable(fd_)) return std::nullopt;
    const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return std::nullopt;
    std::string received;
    for (;;) {
      char chunk[1024];
      if (!waitReadable(connection)) break;
      const ssize_t count = ::read(connection, chunk, sizeof chunk);
      // A read of 0 is the peer's orderly end and the only way to return the bytes. A timeout or
      // read error leaves the loop and gives nullopt, so partial data never passes for a whole
      // stream.
      if (count == 0) {
        ::close(connection);
        return received;
      }
      if (count < 0) break;
      received.append(chunk, static_cast<std::size_t>(count));
    }
    ::close(connection);
    return std::nullopt;
  }

 private:
  static bool waitReadable(int fd) {
    pollfd readable{fd, POLLIN, 0};
    return ::poll(&readable, 1, static_cast<int>(std::chrono::milliseconds(kWait).count())) == 1;
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// The first state callback of a connection: "ready" or "failed".
class FirstState {
 public:
  // Both callbacks capture this, so a FirstState has to outlive its connection. The tests declare
  // it first, which destroys it last.
  StreamConnector::Handlers handlers() {
    return {[this] { settle("ready"); }, [this](const std::string&) { settle("failed"); }};
  }
  // May take a state only once, since get() empties the future. "none" means that neither callback
  // ran within kWait.
  std::string wait() {
    if (future_.wait_for(kWait) != std::future_status::ready) return "none";
    return future_.get();
  }

 private:
  void settle(std::string state) {
    // A second set_value would throw on the connector's thread; this check reports a test failure
    // instead.
    if (settled_) return ADD_FAILURE() << "a second state: " << state;
    settled_ = true;
    promise_.set_value(std::move(state));
  }

  bool settled_ = false;  // only touched on the connector's queue
  std::promise<std::string> promise_;
  // Must stay below promise_: members are initialised in the order of declaration, and
  // get_future() needs a constructed promise.
  std::future<std::string> future_ = promise_.get_future();
};

class TcpStreamConnectorTest : public ::testing::Test {
 protected:
  // Declared before the connector, which takes it in its constructor, and therefore destroyed
  // after it.
  SerialQueue queue_{"connector"};
  TcpStreamConnector connector_{queue_};
};

TEST_F(TcpStreamConnectorTest, SendsTheBytesAndClosesWhenTheHandleGoes) {
  LoopbackListener listener;
  auto received = std::async(std::launch::async, [&] { return listener.readOneConnection(); });
  FirstState state;
  auto connection = connector_.connect({"127.0.0.1", 0, listener.port()}, state.handlers());
  ASSERT_EQ(state.wait(), "ready");

  std::promise<bool> sent;
  queue_.runSync([&] {
    connection->send("{\"type\":\"pairingOffer\"}\n", [&](bool ok) { sent.set_value(ok); });
  });
  // Taking the future this late is fine even if the callback has already run, because the promise
  // keeps its value.
  auto sentFuture = sent.get_future();
  ASSERT_EQ(sentFuture.wait_for(kWait), std::future_status::ready);
  EXPECT_TRUE(sentFuture.get());
  // Dropping the handle is what closes the stream; without it the reader would time out and return
  // nullopt.
  queue_.runSync([&] { connection.reset(); });
  EXPECT_EQ(received.get(), "{\"type\":\"pairingOffer\"}\n");
}

TEST_F(TcpStreamConnectorTest, SendsFromAnotherThreadArriveWholeAndInOrderWhenThePeerIsSlow) {
  LoopbackListener listener;
  // A small receive buffer, so the peer's window fills and later bytes must wait their turn.
  const int small = 16384;
  // Set before connecting, so the accepted socket inherits the small buffer from the listener.
  ASSERT_EQ(::setsockopt(listener.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  FirstState state;
  auto connection = connector_.connect({"127.0.0.1", 0, listener.port()}, state.handlers());
  ASSERT_EQ(state.wait(), "ready");

  constexpr int kSends = 64;
  std::string expected;
  std::vector<int> completed;  // on the queue
  std::promise<void> allCompleted;
  std::thread sender([&] {
    for (int i = 0; i < kSends; ++i) {
      // Length and letter both vary, from 100000 bytes of 'a' to 100063 bytes of 'l', so lost or
      // swapped sends change the result. Together they make 6402016 bytes, far more than the
      // receive buffer holds.
      std::string bytes(100000 + i, static_cast<char>('a' + i % 26));
      expected += bytes;
      connection->send(std::move(bytes), [&, i](bool ok) {
        EXPECT_TRUE(ok) << i;
        completed.push_back(i);
        if (completed.size() == kSends) allCompleted.set_value();
      });
    }
  });
  // Nobody reads yet: the kernel finishes the handshake from the listen backlog without an accept.
  // The join therefore returns only if send() queues its bytes rather than waiting for the peer.
  sender.join();
  auto received = std::async(std::launch::async, [&] { return listener.readOneConnection(); });
  ASSERT_EQ(allCompleted.get_future().wait_for(kWait), std::future_status::ready);
  queue_.runSync([&] { connection.reset(); });
  const auto all = received.get();
  ASSERT_TRUE(all);
  // Compared inside EXPECT_TRUE, so a mismatch prints two sizes and not megabytes of text.
  EXPECT_TRUE(*all == expected) << "received " << all->size() << " of " << expected.size();
  std::vector<int> inOrder(kSends);
  std::iota(inOrder.begin(), inOrder.end(), 0);
  EXPECT_EQ(completed, inOrder);
}

TEST_F(TcpStreamConnectorTest, ReceivesAtMostTheAskedBytesThenTheEndOfTheStream) {
  LoopbackListener listener;
  auto served = listener.serveOnce("hello");
  FirstState state;
  auto connection = connector_.connect({"127.0.0.1", 0, listener.port()}, state.handlers());
  ASSERT_EQ(state.wait(), "ready");
  const auto [written, peer] = served.get();
  ASSERT_TRUE(written);

  struct Received {
    std::string bytes;
    bool ended;
    bool failed;
  };
  // Makes one asynchronous receive look blocking: it starts on the queue, and the callback fulfils
  // a promise on which the test thread waits.
  const auto receive = [&] {
    std::promise<Received> outcome;
    queue_.runSync([&] {
      connection->receive(3, [&](std::string bytes, bool ended, bool failed) {
        outcome.set_value({std::move(bytes), ended, failed});
      });
    });
    auto future = outcome.get_future();
    EXPECT_EQ(future.wait_for(kWait), std::future_status::ready);
    return future.get();
  };
  std::string all;
  Received last{};
  // With a limit of 3, "hello" needs at least two reads, such as "hel" and "lo". The end may come
  // with the last bytes or alone, and the bound stops a stream that never ends.
  for (int reads = 0; reads < 5 && !last.ended && !last.failed; ++reads) {
    last = receive();
    EXPECT_LE(last.bytes.size(), 3u);
    all += last.bytes;
  }
  EXPECT_EQ(all, "hello");
  EXPECT_TRUE(last.ended);
  EXPECT_FALSE(last.failed);
  queue_.runSync([&] { connection.reset(); });
  ::close(peer);
}

TEST(TcpStreamConnectorOnItsOwnThread, ReportsReadyAndReceivesWithoutAQueue) {
  TcpStreamConnector connector;
  LoopbackListener listener;
  auto served = listener.serveOnce("hi");
  FirstState state;
  auto connection = connector.connect({"127.0.0.1", 0, listener.port()}, state.handlers());
  ASSERT_EQ(state.wait(), "ready");
  const auto [written, peer] = served.get();
  ASSERT_TRUE(written);
  std::string all;
  for (int reads = 0; reads < 3; ++reads) {
    // A promise can be set once, so every read gets its own.
    std::promise<std::pair<std::string, bool>> outcome;
    connection->receive(16, [&](std::string bytes, bool ended, bool) {
      outcome.set_value({std::move(bytes), ended});
    });
    auto future = outcome.get_future();
    ASSERT_EQ(future.wait_for(kWait), std::future_status::ready);
    const auto [bytes, ended] = future.get();
    all += bytes;
    if (ended) break;
  }
  EXPECT_EQ(all, "hi");
  connection.reset();
  ::close(peer);
}

TEST_F(TcpStreamConnectorTest, FailsWhenNothingListensOrTheAddressIsNoAddress) {
  LoopbackListener closed;
  closed.closeListener();
  // One target is a numeric address with a closed port, the other a host name where an address is
  // expected. Both must fail through the handler, not by an exception.
  for (const SocketAddress& to :
       {SocketAddress{"127.0.0.1", 0, closed.port()}, SocketAddress{"Test Phone.local", 0, 80}}) {
    FirstState state;
    auto connection = connector_.connect(to, state.handlers());
    EXPECT_EQ(state.wait(), "failed") << to.address;
    queue_.runSync([&] { connection.reset(); });
  }
}

TEST_F(TcpStreamConnectorTest, ConnectionDroppedBeforeItIsReadyReportsNothing) {
  LoopbackListener listener;
  // Connecting and dropping happen inside one queue task, so a callback posted to the queue could
  // run only after the connection is gone.
  queue_.runSync([&] {
    auto connection = connector_.connect({"127.0.0.1", 0, listener.port()},
                                         {[] { ADD_FAILURE() << "ready after the drop"; },
                                          [](const std::string&) { ADD_FAILURE(); }});
  });
  // An empty task waits behind work already queued, so a late callback would fail while this test
  // is still running.
  queue_.runSync([] {});
}

}  // namespace
}  // namespace tovrane
