#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/random.h"
#include "base/serial_queue.h"
#include "base/spare_blocks.h"
#include "host/net/tls_connection.h"
#include "host/net/tls_listener_factory.h"
#include "platform/fake/fake_secret_store.h"
#include "support/run_program.h"
#include "support/silent_socket.h"
#include "support/test_phone.h"
#include "trust/host_identity.h"
#include "trust/secure_store.h"

namespace tovrane {
namespace {

using namespace std::chrono_literals;
using test::TestPhone;

constexpr auto kWait = 10s;

// What the host queue saw, readable from the test thread.
class Journal {
 public:
  template <class Change>
  void update(Change&& change) {
    {
      std::lock_guard lock(mutex_);
      change();
    }
    changed_.notify_all();
  }
  bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kWait) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, condition);
  }
  template <class Read>
  auto read(Read&& reader) {
    std::lock_guard lock(mutex_);
    return reader();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
};

// One accepted connection, driven as the host drives it: started, then receiving until the end.
struct ServerConnection {
  std::shared_ptr<Connection> connection;
  std::vector<Connection::State> states;
  std::string stateError;
  std::string received;
  bool endOfStream = false;
  std::optional<std::string> receiveError;
  // With a continuous read: each delivery's size, and whether its block had room after its end
  // for a parser that reads a little past it.
  std::vector<std::size_t> deliveries;
  bool everyDeliveryHadRoom = true;

  bool has(Connection::State state) const {
    return std::find(states.begin(), states.end(), state) != states.end();
  }
};

class TlsListenerTest : public ::testing::Test {
 protected:
  struct Started {
    std::unique_ptr<Listener> listener;
    std::uint16_t port = 0;
  };

  // Starts a listener and waits for its first state. startConnections false leaves accepted
  // connections alone, as a host that refuses them would.
  Started startListener(const ListenerOptions& options, bool startConnections = true) {
    std::string error;
    auto listener = factory_.makeListener(identity_, options, error);
    EXPECT_TRUE(listener) << error;
    if (!listener) return {};
    const std::size_t statesBefore = journal_.read([&] { return listenerStates_.size(); });
    auto onConnection = [this, startConnections](std::shared_ptr<Connection> connection) {
      std::size_t index = 0;
      journal_.update([&] {
        index = connections_.size();
        connections_.emplace_back().connection = connection;
      });
      if (!startConnections) return;
      connection->start([this, index](Connection::State state, const std::string& text) {
        journal_.update([&] {
          connections_[index].states.push_back(state);
          if (!text.empty()) connections_[index].stateError = text;
        });
      });
      if (streaming_) {
        armStream(index);
      } else {
        armReceive(index);
      }
    };
    listener->start(onConnection, [this](Listener::State state, const std::string& text) {
      journal_.update([&] {
        listenerStates_.push_back(state);
        listenerError_ = text;
      });
    });
    EXPECT_TRUE(journal_.waitFor([&] { return listenerStates_.size() > statesBefore; }));
    const std::uint16_t port = listener->port().value_or(0);
    return {std::move(listener), port};
  }

  void armReceive(std::size_t index) {
    const auto connection = journal_.read([&] { return connections_[index].connection; });
    connection->receive(
        1, 32768,
        [this, index](std::string data, bool isComplete, std::optional<std::string> error) {
          journal_.update([&] {
            ServerConnection& server = connections_[index];
            server.received += data;
            server.endOfStream = server.endOfStream || isComplete;
            if (error) server.receiveError = error;
          });
          if (!isComplete && !error) armReceive(index);
        });
  }

  // As the host reads: one continuous read, from before the handshake.
  void armStream(std::size_t index) {
    const auto connection = journal_.read([&] { return connections_[index].connection; });
    connection->receiveStream(
        32768, [this, index](std::string data, bool isComplete, std::optional<std::string> error) {
          journal_.update([&] {
            ServerConnection& server = connections_[index];
            server.deliveries.push_back(data.size());
            if (data.size() > 32768 && data.capacity() < data.size() + 64) {
              server.everyDeliveryHadRoom = false;
            }
            server.received += data;
            server.endOfStream = server.endOfStream || isComplete;
            if (error) server.receiveError = error;
          });
          return true;
        });
  }

  // The server side of the index-th accepted connection, once it has been handed over.
  std::shared_ptr<Connection> acceptedConnection(std::size_t index) {
    EXPECT_TRUE(journal_.waitFor([&] { return connections_.size() > index; }));
    return journal_.read(
        [&] { return connections_.size() > index ? connections_[index].connection : nullptr; });
  }

  // A phone connected to the first accepted connection, once that one reported ready.
  std::pair<std::unique_ptr<TestPhone>, std::shared_ptr<Connection>> connectReadyPhone(
      std::uint16_t port) {
    std::string error;
    auto phone = TestPhone::connect(port, &error);
    EXPECT_TRUE(phone) << error;
    auto connection = acceptedConnection(0);
    const bool ready = waitForConnection(
        0, [](const ServerConnection& c) { return c.has(Connection::State::ready); });
    EXPECT_TRUE(ready);
    if (!phone || !ready) return {};
    return {std::move(phone), std::move(connection)};
  }

  bool waitForConnection(std::size_t index,
                         const std::function<bool(const ServerConnection&)>& condition) {
    return journal_.waitFor(
        [&] { return connections_.size() > index && condition(connections_[index]); });
  }

  ServerConnection snapshot(std::size_t index) {
    return journal_.read([&] { return connections_.at(index); });
  }

  // Accepted connections are read with receiveStream() rather than receive().
  bool streaming_ = false;
  // Declared first so that they outlive the queue and the network thread that write them.
  Journal journal_;
  std::vector<Listener::State> listenerStates_;
  std::string listenerError_;
  std::vector<ServerConnection> connections_;

  FakeSecretStore store_;
  SecureStore secureStore_{store_};
  SystemClock clock_;
  SystemRandom random_;
  HostIdentity identity_ = HostIdentity::loadOrCreate(secureStore_, clock_, random_);
  SerialQueue hostQueue_{"host"};
  TlsListenerFactory factory_{hostQueue_};
};

// For conditions that no handler announces.
bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The options of this process's connected socket whose local port is `port`.
struct SocketOptions {
  bool keepAlive = false;
  int keepIdleSeconds = 0;
  int keepIntervalSeconds = 0;
  int keepCount = 0;
  int userTimeoutMs = 0;
};

std::optional<SocketOptions> acceptedSocketOptions(std::uint16_t port) {
  for (int fd = 0; fd < 4096; ++fd) {
    sockaddr_storage local{};
    sockaddr_storage remote{};
    socklen_t localLength = sizeof local;
    socklen_t remoteLength = sizeof remote;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0) continue;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remoteLength) != 0) continue;
    const std::uint16_t localPort = local.ss_family == AF_INET
                                        ? ntohs(reinterpret_cast<sockaddr_in&>(local).sin_port)
                                        : ntohs(reinterpret_cast<sockaddr_in6&>(local).sin6_port);
    if (localPort != port) continue;
    SocketOptions options;
    int value = 0;
    socklen_t length = sizeof value;
    ::getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &value, &length);
    options.keepAlive = value != 0;
    const auto tcpOption = [fd](int name) {
      int result = 0;
      socklen_t size = sizeof result;
      ::getsockopt(fd, IPPROTO_TCP, name, &result, &size);
      return result;
    };
    options.userTimeoutMs = tcpOption(TCP_USER_TIMEOUT);
    options.keepIdleSeconds = tcpOption(TCP_KEEPIDLE);
    options.keepIntervalSeconds = tcpOption(TCP_KEEPINTVL);
    options.keepCount = tcpOption(TCP_KEEPCNT);
    return options;
  }
  return std::nullopt;
}

std::size_t openSocketCount() {
  std::size_t count = 0;
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return 0;
  while (const dirent* entry = ::readdir(folder)) {
    char target[64] = {};
    const std::string path = std::string("/proc/self/fd/") + entry->d_name;
    if (::readlink(path.c_str(), target, sizeof target - 1) > 0 &&
        std::string_view(target).starts_with("socket:")) {
      ++count;
    }
  }
  ::closedir(folder);
  return count;
}

TEST_F(TlsListenerTest, AcceptsTls13AndRefusesTls12) {
  const auto started = startListener({});
  ASSERT_NE(started.port, 0);
  const auto states = journal_.read([&] { return listenerStates_; });
  EXPECT_EQ(states, std::vector{Listener::State::ready});
  const std::string address = "127.0.0.1:" + std::to_string(started.port);

  const auto tls13 = test::runProgram({"openssl", "s_client", "-connect", address, "-tls1_3"}, 20s);
  ASSERT_TRUE(tls13.started);
  EXPECT_EQ(tls13.exitCode, 0) << tls13.output;
  EXPECT_NE(tls13.output.find("TLSv1.3"), std::string::npos) << tls13.output;

  const auto tls12 = test::runProgram({"openssl", "s_client", "-connect", address, "-tls1_2"}, 20s);
  ASSERT_TRUE(tls12.started);
  EXPECT_FALSE(tls12.timedOut);
  EXPECT_NE(tls12.exitCode, 0) << tls12.output;
  EXPECT_NE(tls12.output.find("alert protocol version"), std::string::npos) << tls12.output;

  // The refused handshake is reported as a failure with the library's reason.
  ASSERT_TRUE(waitForConnection(
      1, [](const ServerConnection& c) { return c.has(Connection::State::failed); }));
  EXPECT_FALSE(snapshot(1).stateError.empty());
}

TEST_F(TlsListenerTest, PhoneLinesArriveInOrderAndItsCloseEndsTheStream) {
  const auto started = startListener({});
  std::string error;
  auto phone = TestPhone::connect(started.port, &error);
  ASSERT_TRUE(phone) << error;
  EXPECT_EQ(phone->peerCertificateDer(), identity_.certificateDer());

  ASSERT_TRUE(phone->sendJson({{"type", "hello"}}));
  ASSERT_TRUE(phone->sendLine("second"));
  ASSERT_TRUE(phone->sendRaw("third, unfinished"));
  phone->close();

  ASSERT_TRUE(waitForConnection(0, [](const ServerConnection& c) { return c.endOfStream; }));
  const ServerConnection server = snapshot(0);
  EXPECT_EQ(server.received, "{\"type\":\"hello\"}\nsecond\nthird, unfinished");
  EXPECT_FALSE(server.receiveError);
  EXPECT_TRUE(server.has(Connection::State::ready));

  const auto endpoint = server.connection->remoteEndpoint();
  ASSERT_TRUE(endpoint);
  EXPECT_EQ(endpoint->host, "127.0.0.1");  // not ::ffff:127.0.0.1 on the dual-stack socket
  EXPECT_NE(endpoint->port, 0);
}

// Once partial lines are held, a line longer than one read arrives in a single delivery, read
// into a block with room after its end; the end of the stream or the bound hands over what is
// held without its 0x0A. Every byte arrives once, in order.
TEST_F(TlsListenerTest, HeldLinesArriveWholeInOneDelivery) {
  const std::string big(300'000, 'x');
  const struct {
    const char* name;
    std::string sent;
    bool close;
    std::size_t upTo;
    // A delivery this large shows the big line came whole.
    std::size_t wholeDelivery;
  } cases[] = {
      {"a line of ten reads, then small ones", big + "\nsmall\nlast", true, 1'000'000,
       big.size() + 1},
      {"the end of the stream before the line's end", big, true, 1'000'000, big.size()},
      {"more than the bound without an end", big, false, 100'000, 100'000},
  };
  streaming_ = true;
  const auto started = startListener({});
  auto blocks = SpareBlocks::create(hostQueue_, clock_);
  for (std::size_t index = 0; index < std::size(cases); ++index) {
    const auto& sample = cases[index];
    SCOPED_TRACE(sample.name);
    std::string error;
    auto phone = TestPhone::connect(started.port, &error);
    ASSERT_TRUE(phone) << error;
    ASSERT_TRUE(phone->sendLine("hello"));
    ASSERT_TRUE(waitForConnection(
        index, [](const ServerConnection& c) { return c.received == "hello\n"; }));
    acceptedConnection(index)->holdPartialLines(sample.upTo, blocks);
    // Reads the session tickets: a socket closed with unread bytes ends with a reset, which may
    // overtake the last bytes sent.
    EXPECT_FALSE(phone->readLine(50ms));
    ASSERT_TRUE(phone->sendRaw(sample.sent));
    if (sample.close) phone->close();
    const std::string expected = "hello\n" + sample.sent;
    ASSERT_TRUE(waitForConnection(index, [&](const ServerConnection& c) {
      return sample.close ? c.endOfStream
                          : std::any_of(c.deliveries.begin(), c.deliveries.end(),
                                        [&](std::size_t d) { return d >= sample.wholeDelivery; });
    }));
    const ServerConnection server = snapshot(index);
    if (sample.close) {
      EXPECT_EQ(server.received, expected);
    } else {
      EXPECT_EQ(server.received, expected.substr(0, server.received.size()));
    }
    EXPECT_TRUE(std::any_of(server.deliveries.begin(), server.deliveries.end(),
                            [&](std::size_t d) { return d >= sample.wholeDelivery; }));
    EXPECT_TRUE(server.everyDeliveryHadRoom);
  }
}

TEST_F(TlsListenerTest, SendsBeforeCancelArriveThenTheCloseIsClean) {
  const auto started = startListener({});
  auto [phone, connection] = connectReadyPhone(started.port);
  ASSERT_TRUE(phone && connection);

  // A last line larger than a socket buffer must still be delivered whole.
  const std::string last(300'000, 'x');
  // Each completion in call order, with whether its bytes were written.
  std::vector<std::pair<int, bool>> completions;
  const auto record = [&](int send) {
    return [&, send](bool written) {
      journal_.update([&] { completions.emplace_back(send, written); });
    };
  };
  connection->send("first\n", record(1));
  connection->send(last + "\n", record(2));
  connection->cancel();
  connection->cancel();
  connection->send("after the close\n", record(3));

  EXPECT_EQ(phone->readLine(), "first");
  EXPECT_EQ(phone->readLine(), last);
  EXPECT_EQ(phone->waitClosed(), TestPhone::Closure::closeNotify);
  ASSERT_TRUE(journal_.waitFor([&] { return completions.size() == 3; }));
  EXPECT_EQ(journal_.read([&] { return completions; }),
            (std::vector<std::pair<int, bool>>{{1, true}, {2, true}, {3, false}}));
  ASSERT_TRUE(waitForConnection(
      0, [](const ServerConnection& c) { return c.has(Connection::State::cancelled); }));
  const ServerConnection server = snapshot(0);
  EXPECT_EQ(std::count(server.states.begin(), server.states.end(), Connection::State::cancelled),
            1);
  EXPECT_FALSE(server.has(Connection::State::failed));
}

// A phone that stops reading: what waits behind the send being written is bounded, and the
// connection fails as too slow rather than growing the host. The backlog says what waits.
TEST_F(TlsListenerTest, APhoneThatStopsReadingIsClosedAtTheBacklogBound) {
  const auto started = startListener({});
  auto [phone, connection] = connectReadyPhone(started.port);
  ASSERT_TRUE(phone && connection);
  const std::string chunk(1 << 20, 'x');
  std::size_t largestBacklog = 0;
  // The failure reaches the handler a moment after the send that caused it: sends on a closed
  // connection go nowhere, so a few more do no harm.
  for (int i = 0; i < 64 && !snapshot(0).has(Connection::State::failed); ++i) {
    connection->send(chunk + "\n", nullptr);
    largestBacklog = std::max(largestBacklog, connection->sendBacklog().bytes);
  }
  ASSERT_TRUE(waitForConnection(
      0, [](const ServerConnection& c) { return c.has(Connection::State::failed); }));
  EXPECT_EQ(snapshot(0).stateError, Connection::kTooSlowError);
  EXPECT_GT(largestBacklog, TlsConnection::kMaxUnsentBehind / 2);
  EXPECT_LE(largestBacklog, TlsConnection::kMaxUnsentBehind + chunk.size() + 1);
  EXPECT_EQ(connection->sendBacklog().bytes, 0u);
  EXPECT_NE(phone->waitClosed(), TestPhone::Closure::stillOpen);
}

// A phone that stops reading shuts its receive window: the bytes the socket took but cannot send
// on count in the backlog, and their age grows, though the connection's own queue is empty.
// Once the phone reads, nothing waits.
TEST_F(TlsListenerTest, TheBacklogCountsWhatTheSocketHoldsForAPhoneThatStopsReading) {
  const auto started = startListener({});
  auto [phone, connection] = connectReadyPhone(started.port);
  ASSERT_TRUE(phone && connection);
  const std::string line(1'000, 'a');
  // Small sends, as sound goes: more than the phone's side takes.
  constexpr std::size_t kLines = 512;
  for (std::size_t i = 0; i < kLines; ++i) connection->send(line + "\n", nullptr);
  SendBacklog now;
  ASSERT_TRUE(eventually([&] {
    now = connection->sendBacklog();
    return now.socketBytes > 0;
  })) << "the socket holds nothing; queued: "
      << now.bytes;
  // Everything it holds was handed over before this wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const SendBacklog later = connection->sendBacklog();
  EXPECT_GT(later.socketBytes, 0u);
  EXPECT_GE(later.oldestAge, std::chrono::milliseconds(300));
  for (std::size_t i = 0; i < kLines; ++i) {
    const auto read = phone->readLine(std::chrono::seconds(30));
    ASSERT_TRUE(read) << "line " << i;
    ASSERT_EQ(*read, line);
  }
  EXPECT_TRUE(eventually([&] {
    const SendBacklog now = connection->sendBacklog();
    return now.bytes == 0 && now.socketBytes == 0 &&
           now.oldestAge == std::chrono::nanoseconds::zero();
  }));
}

// A phone that reads while two of the largest replies (an 8.4 MB picture) wait at once is never
// closed, and once it has read everything nothing waits.
TEST_F(TlsListenerTest, APhoneThatReadsIsNeverClosedByTheBacklogBound) {
  const auto started = startListener({});
  auto [phone, connection] = connectReadyPhone(started.port);
  ASSERT_TRUE(phone && connection);
  const std::string reply(9'000'000, 'p');
  for (int i = 0; i < 2; ++i) connection->send(reply + "\n", nullptr);
  const SendBacklog waiting = connection->sendBacklog();
  EXPECT_GT(waiting.bytes, 0u);
  for (int i = 0; i < 2; ++i) {
    const auto line = phone->readLine(std::chrono::seconds(30));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->size(), reply.size());
  }
  EXPECT_TRUE(eventually([&] { return connection->sendBacklog().bytes == 0; }));
  EXPECT_EQ(connection->sendBacklog().oldestAge, std::chrono::nanoseconds::zero());
  EXPECT_FALSE(snapshot(0).has(Connection::State::failed));
}

// Connections of a listener that serves the network notice a phone that vanished; the loopback
// bridge's do not need to (their links do).
TEST_F(TlsListenerTest, NetworkConnectionsProbeForAVanishedPhone) {
  for (const bool loopbackOnly : {false, true}) {
    SCOPED_TRACE(loopbackOnly);
    const auto started = startListener({.loopbackOnly = loopbackOnly});
    std::string error;
    const auto phone = TestPhone::connect(started.port, &error);
    ASSERT_TRUE(phone) << error;
    std::optional<SocketOptions> accepted;
    ASSERT_TRUE(eventually([&] {
      accepted = acceptedSocketOptions(started.port);
      return accepted.has_value();
    }));
    EXPECT_EQ(accepted->keepAlive, !loopbackOnly);
    EXPECT_EQ(accepted->userTimeoutMs, loopbackOnly ? 0 : 30'000);
    if (!loopbackOnly) {
      EXPECT_EQ(accepted->keepIdleSeconds, 30);
      EXPECT_EQ(accepted->keepIntervalSeconds, 10);
      EXPECT_EQ(accepted->keepCount, 3);
    }
  }
}

TEST_F(TlsListenerTest, CancelClosesTheSocketAlthoughThePhoneStaysSilent) {
  const auto started = startListener({});
  auto [phone, connection] = connectReadyPhone(started.port);
  ASSERT_TRUE(phone && connection);
  const std::size_t socketsBefore = openSocketCount();

  // The phone neither answers the close_notify nor closes its side.
  connection->cancel();
  EXPECT_TRUE(eventually([&] { return openSocketCount() < socketsBefore; }))
      << "the server socket is still open";
  EXPECT_EQ(phone->waitClosed(), TestPhone::Closure::closeNotify);
}

TEST_F(TlsListenerTest, HandshakeNotDoneByTheDeadlineFailsAndClosesTheSocket) {
  constexpr auto deadline = 200ms;
  const auto started = startListener({.handshakeDeadline = deadline});
  auto silent = test::SilentSocket::connect(started.port);
  ASSERT_TRUE(silent);
  ASSERT_TRUE(waitForConnection(
      0, [](const ServerConnection& c) { return c.has(Connection::State::failed); }));
  EXPECT_FALSE(snapshot(0).has(Connection::State::ready));
  EXPECT_FALSE(snapshot(0).stateError.empty());
  EXPECT_TRUE(silent->waitClosed(kWait));

  // A phone that completed its handshake in time is not held to the deadline afterwards.
  std::string error;
  auto phone = TestPhone::connect(started.port, &error);
  ASSERT_TRUE(phone) << error;
  ASSERT_TRUE(waitForConnection(
      1, [](const ServerConnection& c) { return c.has(Connection::State::ready); }));
  std::this_thread::sleep_for(2 * deadline);
  ASSERT_TRUE(phone->sendLine("still here"));
  ASSERT_TRUE(waitForConnection(1, [](const ServerConnection& c) { return !c.received.empty(); }));
  EXPECT_EQ(snapshot(1).received, "still here\n");
  EXPECT_FALSE(snapshot(1).has(Connection::State::failed));
}

TEST_F(TlsListenerTest, RefusedConnectionIsClosedWithoutAHandshake) {
  const auto started = startListener({}, /*startConnections=*/false);
  std::thread refuse([&] { acceptedConnection(0)->cancel(); });
  std::string error;
  auto phone = TestPhone::connect(started.port, &error);
  refuse.join();
  EXPECT_FALSE(phone);
  EXPECT_FALSE(error.empty());
}

TEST_F(TlsListenerTest, SixteenPhonesAtOnce) {
  const auto started = startListener({});
  constexpr int kPhones = 16;
  std::vector<std::unique_ptr<TestPhone>> phones;
  for (int i = 0; i < kPhones; ++i) {
    std::string error;
    phones.push_back(TestPhone::connect(started.port, &error));
    ASSERT_TRUE(phones.back()) << error;
    ASSERT_TRUE(phones.back()->sendJson({{"phone", i}}));
  }
  // Each connection answers its own phone with what it received.
  for (int i = 0; i < kPhones; ++i) {
    ASSERT_TRUE(
        waitForConnection(i, [](const ServerConnection& c) { return c.received.ends_with("\n"); }));
    const ServerConnection server = snapshot(i);
    server.connection->send("echo " + server.received, nullptr);
  }
  for (int i = 0; i < kPhones; ++i) {
    const std::string expected = "echo " + nlohmann::json{{"phone", i}}.dump();
    EXPECT_EQ(phones[i]->readLine(), expected);
  }
  // The phones stay connected: tearing down the factory with live connections must not hang.
}

TEST_F(TlsListenerTest, SendsFromTwoThreadsKeepEachSendersOrder) {
  const auto started = startListener({});
  auto [phone, connection] = connectReadyPhone(started.port);
  ASSERT_TRUE(phone && connection);

  // Small lines are written by the sending thread, large ones by the network thread: a small
  // line sent after a large one that is still going out must wait for it.
  constexpr int kLines = 40;
  const auto line = [](char sender, int index) {
    const std::size_t padding = index % 3 == 1 ? 200'000 : 10;
    return sender + std::to_string(index) + " " + std::string(padding, sender) + "\n";
  };
  std::vector<std::pair<char, int>> completions;
  const auto sendAll = [&](char sender) {
    for (int i = 0; i < kLines; ++i) {
      connection->send(line(sender, i), [&, sender, i](bool written) {
        journal_.update([&] { completions.emplace_back(sender, written ? i : -1); });
      });
    }
  };
  hostQueue_.post([&] { sendAll('a'); });
  std::thread other([&] { sendAll('b'); });

  std::map<char, int> next{{'a', 0}, {'b', 0}};
  for (int received = 0; received < 2 * kLines; ++received) {
    const auto got = phone->readLine();
    ASSERT_TRUE(got) << "line " << received;
    const char sender = got->front();
    ASSERT_TRUE(next.contains(sender)) << got->substr(0, 20);
    ASSERT_EQ(*got + "\n", line(sender, next[sender]));
    ++next[sender];
  }
  other.join();
  ASSERT_TRUE(journal_.waitFor([&] { return completions.size() == 2 * kLines; }));
  std::map<char, std::vector<int>> completed;
  for (const auto& [sender, index] : journal_.read([&] { return completions; })) {
    completed[sender].push_back(index);
  }
  std::vector<int> inOrder(kLines);
  std::iota(inOrder.begin(), inOrder.end(), 0);
  EXPECT_EQ(completed['a'], inOrder);
  EXPECT_EQ(completed['b'], inOrder);
}

TEST_F(TlsListenerTest, DualStackListenerServesIpv4AndIpv6Loopback) {
  const auto started = startListener({});
  std::string error;
  auto phone = TestPhone::connect(started.port, &error, "::1");
  if (!phone) GTEST_SKIP() << "no IPv6 loopback here: " << error;
  ASSERT_TRUE(phone->sendLine("over IPv6"));
  ASSERT_TRUE(waitForConnection(0, [](const ServerConnection& c) { return !c.received.empty(); }));
  EXPECT_EQ(snapshot(0).connection->remoteEndpoint()->host, "::1");
}

TEST_F(TlsListenerTest, LoopbackListenerListensOn127001Only) {
  const auto started = startListener({.loopbackOnly = true});
  ASSERT_NE(started.port, 0);
  std::string error;
  EXPECT_TRUE(TestPhone::connect(started.port, &error, "127.0.0.1")) << error;
  // Other loopback addresses reach every socket bound to a wildcard address, but not this one.
  EXPECT_FALSE(TestPhone::connect(started.port, &error, "127.0.0.2"));
  EXPECT_FALSE(TestPhone::connect(started.port, &error, "::1"));
}

TEST_F(TlsListenerTest, SecondListenerOnTheSamePortFails) {
  const auto first = startListener({.reuseAddress = true});
  ASSERT_NE(first.port, 0);
  const auto second = startListener({.port = first.port, .reuseAddress = true});
  EXPECT_EQ(journal_.read([&] { return listenerStates_; }),
            (std::vector{Listener::State::ready, Listener::State::failed}));
  EXPECT_EQ(journal_.read([&] { return listenerError_; }), std::strerror(EADDRINUSE));
  EXPECT_FALSE(second.listener->port());

  first.listener->cancel();
  ASSERT_TRUE(journal_.waitFor([&] { return listenerStates_.size() == 3; }));
  EXPECT_EQ(journal_.read([&] { return listenerStates_.back(); }), Listener::State::cancelled);
  std::string error;
  EXPECT_FALSE(TestPhone::connect(first.port, &error));
}

}  // namespace
}  // namespace tovrane
