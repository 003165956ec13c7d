/*
 * Runs the real UDP and HTTP exchanges against small servers on the loopback interface. A test
 * starts a LoopbackResponder or ScriptedHttpServer, puts its port into the exchange, and then
 * looks at the reply and often at what the server received. The failures tried here show up as an
 * empty optional. An ExchangeStop, passed by pointer, can end a wait from another thread and stays
 * in force afterwards.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "reach/datagram_exchange.h"
#include "reach/exchange_stop.h"
#include "reach/http_exchange.h"
#include "support/scripted_http_server.h"

namespace tovrane {
namespace {

using test::ScriptedHttpServer;

// A datagram socket on a loopback port that answers each datagram with `answerSize` bytes.
class LoopbackResponder {
 public:
  // The socket is bound before the thread starts, so a datagram sent right after construction
  // waits in the kernel's queue even if the thread isn't running yet. The port is left at 0, which
  // lets the kernel choose a free one, and getsockname reads it back. The thread handles one
  // datagram and then ends.
  explicit LoopbackResponder(std::optional<std::size_t> answerSize) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, answerSize] {
      char buffer[4096];
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      const ssize_t got = ::recvfrom(fd_, buffer, sizeof buffer, 0,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
      // The thread leaves here, with received_ empty, when the destructor's shutdown ends a wait
      // that no datagram reached.
      if (got <= 0) return;
      received_.assign(buffer, buffer + got);
      if (!answerSize) return;
      const std::vector<std::uint8_t> answer(*answerSize, 0x5a);
      ::sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from),
               fromLength);
    });
  }
  // The shutdown has to come before the join, as a thread without a datagram still blocks in
  // recvfrom. The close comes last, so the descriptor can't be given to something else while the
  // thread uses it.
  ~LoopbackResponder() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }
  std::vector<std::uint8_t> received() {
    // Joining first makes received_ readable without a lock. It blocks until a datagram has come,
    // so call this only after one was sent.
    thread_.join();
    // An empty thread takes the place of the joined one, because the destructor joins again and
    // joining a thread twice throws.
    thread_ = std::thread([] {});
    return received_;
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::vector<std::uint8_t> received_;
  std::thread thread_;
};

const std::vector<std::uint8_t> kPayload = {0, 0};

TEST(DatagramExchange, OneDatagramAndOneAnswerCutTo2048Bytes) {
  // The 3000-byte answer arrives shortened to 2048 bytes and still counts as a reply, unlike an
  // HTTP body over its cap.
  for (const std::size_t size : {std::size_t{12}, std::size_t{2048}, std::size_t{3000}}) {
    LoopbackResponder responder(size);
    const auto reply = udpExchange("127.0.0.1", responder.port(), kPayload, 10);
    ASSERT_TRUE(reply) << size;
    EXPECT_EQ(reply->bytes.size(), std::min<std::size_t>(size, 2048)) << size;
    EXPECT_EQ(reply->sender, "127.0.0.1");
    EXPECT_EQ(responder.received(), kPayload);
  }
}

TEST(DatagramExchange, NothingWithoutAnAnswer) {
  LoopbackResponder silent(std::nullopt);
  EXPECT_EQ(udpExchange("127.0.0.1", silent.port(), kPayload, 0.05), std::nullopt);
}

TEST(DatagramExchange, AStopWakesTheWaitAndPreventsTheNext) {
  LoopbackResponder silent(std::nullopt);
  ExchangeStop stop;
  std::thread stopper([&] {
    // The stop arrives while the exchange waits, or before it starts: both end it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop.request();
  });
  // The time-out of 600 is far longer than the stopper's 20 ms, so a stop that failed to wake the
  // wait would show as a hanging test.
  EXPECT_EQ(udpExchange("127.0.0.1", silent.port(), kPayload, 600, &stop), std::nullopt);
  stopper.join();
  // This responder would answer, so the empty result shows that the stop isn't used up by the
  // exchange it ended.
  LoopbackResponder answering(12);
  EXPECT_EQ(udpExchange("127.0.0.1", answering.port(), kPayload, 600, &stop), std::nullopt);
}

TEST(DatagramExchange, LocalAddressTowardALiteral) {
  EXPECT_EQ(localIPv4Toward("127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(localIPv4Toward("localhost"), std::nullopt);
  EXPECT_EQ(localIPv4Toward("::1"), std::nullopt);
}

std::string url(const ScriptedHttpServer& server, std::string_view path = "/d.xml") {
  return "http://127.0.0.1:" + std::to_string(server.port()) + std::string(path);
}

std::string okWithBody(std::size_t size) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n" +
         std::string(size, 'b');
}

TEST(HttpExchange, BodiesUpToTheCap) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{16384}, std::size_t{16385}}) {
    ScriptedHttpServer server(okWithBody(size));
    const auto answer =
        httpSync({.method = "GET", .url = url(server), .largestBody = 16384}, 10);
    // One byte over the cap gives no answer at all, so a caller can't take a cut body for a whole
    // one.
    if (size <= 16384) {
      ASSERT_TRUE(answer) << size;
      EXPECT_EQ(*answer, (HttpResponse{200, std::string(size, 'b')})) << size;
    } else {
      EXPECT_EQ(answer, std::nullopt);
    }
  }
}

TEST(HttpExchange, AnEndlessBodyIsCutAtTheCap) {
  ScriptedHttpServer server(ScriptedHttpServer::endlessBody(), "127.0.0.1");
  EXPECT_EQ(httpSync({.method = "GET", .url = url(server), .largestBody = 262144}, 600),
            std::nullopt);
  // The transfer ended long before the time-out: the server could write little beyond the cap
  // and the socket buffers.
  EXPECT_LT(server.waitForBytesWritten(), 64u * 1024 * 1024);
}

TEST(HttpExchange, PostsHeadersAndBodyDirectlyWithoutFollowingRedirects) {
  ::setenv("http_proxy", "http://127.0.0.1:9", 1);
  ::setenv("HTTP_PROXY", "http://127.0.0.1:9", 1);
  // The proxy variables name a port where nothing is expected to listen, so a request that obeyed
  // them would not get here. The 302 must come back as the answer itself, and the last request
  // must still be the POST to /ctl, not a fetch of /elsewhere.
  ScriptedHttpServer server("HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n");
  const auto answer = httpSync({.method = "POST",
                                .url = url(server, "/ctl"),
                                .headers = {"SOAPAction: \"urn:x#Act\""},
                                .body = "<body/>",
                                .largestBody = 100},
                               10);
  ::unsetenv("http_proxy");
  ::unsetenv("HTTP_PROXY");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 302);
  const std::string request = server.lastRequest();
  EXPECT_TRUE(request.starts_with("POST /ctl HTTP/1.1\r\n")) << request;
  EXPECT_NE(request.find("\r\nSOAPAction: \"urn:x#Act\"\r\n"), std::string::npos) << request;
  EXPECT_TRUE(request.ends_with("\r\n\r\n<body/>")) << request;
}

TEST(HttpExchange, NothingFromAClosedPortOrAfterAStop) {
  EXPECT_EQ(httpSync({.method = "GET", .url = "http://127.0.0.1:9/", .largestBody = 10}, 5),
            std::nullopt);
  ScriptedHttpServer server(okWithBody(1));
  ExchangeStop stop;
  // Requested before the call: the server has a good answer ready, so the stop has to be what
  // leaves the result empty.
  stop.request();
  EXPECT_EQ(httpSync({.method = "GET", .url = url(server), .largestBody = 10}, 5, &stop),
            std::nullopt);
  ScriptedHttpServer endless(ScriptedHttpServer::endlessBody(), "127.0.0.1");
  ExchangeStop later;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    later.request();
  });
  // With a cap of 1 GiB the body is unlikely to reach its limit within 20 ms, so it falls to the
  // stop to end a transfer that is already running.
  EXPECT_EQ(httpSync({.method = "GET", .url = url(endless), .largestBody = 1u << 30}, 600, &later),
            std::nullopt);
  stopper.join();
}

}  // namespace
}  // namespace tovrane
