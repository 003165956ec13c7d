// The host over real loopback TLS: the real listener factory, a host queue with its own thread,
// and the other services on fakes (FakeHostWorld).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "base/serial_queue.h"
#include "host/remote_host.h"
#include "support/fake_host_world.h"
#include "support/test_phone.h"

namespace tovrane::test {
namespace {

using namespace std::chrono_literals;

// Checks how a host's two listeners treat a connection before any "hello": which TLS version is
// served, how much unread input is held, and when a bridged connection is let in. Each test calls
// startHost first, since the world is null and both ports are 0 until then, and picks there
// whether the P2P route runs. It then connects to port or bridgePort and judges twice: from the
// client's side by whether the connection closes, and from the host's side by state read on the
// host queue.
class RemoteHostTlsTest : public ::testing::Test {
 protected:
  // Starts a host on an ephemeral port and waits until both listeners have their ports.
  void startHost(bool p2p) {
    world = std::make_unique<FakeHostWorld>(FakeHostWorld::Transport::loopbackTls, p2p);
    // The ports read 0 until the listeners are up, so they are polled every 10 ms, for at most 5
    // s.
    for (auto deadline = std::chrono::steady_clock::now() + 5s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(10ms)) {
      port = world->tlsPort();
      bridgePort = world->bridgePort();
      if (port != 0 && bridgePort != 0) return;
    }
    FAIL() << "the listeners did not become ready";
  }

  SerialQueue& hostQueue() { return *world->threadHostQueue; }
  RemoteHost& host() { return *world->host; }

  std::size_t peerCount() {
    std::size_t count = 0;
    // The host works on its queue's own thread, so its peers are counted there; the wait for the
    // result keeps the captured local alive.
    hostQueue().runSync([&] { count = host().peers().size(); });
    return count;
  }

  std::unique_ptr<FakeHostWorld> world;
  std::uint16_t port = 0;
  std::uint16_t bridgePort = 0;
};

// Whether a TLS 1.2-only client completes a handshake with the port.
bool tls12HandshakeSucceeds(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return false;
  }
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  // With 1.2 as the ceiling, the handshake can succeed only if the host accepts 1.2 or older. An
  // OpenSSL client verifies no certificate by default, so the host's certificate cannot cause the
  // failure.
  SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
  SSL* ssl = SSL_new(context);
  SSL_set_fd(ssl, fd);
  const bool succeeded = SSL_connect(ssl) == 1;
  SSL_free(ssl);
  SSL_CTX_free(context);
  // SSL_free leaves a descriptor given through SSL_set_fd open.
  close(fd);
  return succeeded;
}

TEST_F(RemoteHostTlsTest, Tls12IsRefusedAndTls13Served) {
  startHost(true);
  EXPECT_FALSE(tls12HandshakeSucceeds(port));
  std::string error;
  // Connecting to the same port shows that the refusal above was not a dead listener.
  EXPECT_NE(TestPhone::connect(port, &error), nullptr) << error;
}

TEST_F(RemoteHostTlsTest, UnauthenticatedBufferKeepsItsCapAndClosesBeyondIt) {
  startHost(true);
  auto atCap = TestPhone::connect(port);
  auto overCap = TestPhone::connect(port);
  ASSERT_TRUE(atCap && overCap);
  // Without a newline the bytes stay buffered as one unfinished line: 65,536 are still held, one
  // more closes the connection.
  ASSERT_TRUE(atCap->sendRaw(std::string(65'536, 'x')));
  ASSERT_TRUE(overCap->sendRaw(std::string(65'537, 'x')));
  EXPECT_NE(overCap->waitClosed(), TestPhone::Closure::stillOpen);
  EXPECT_EQ(atCap->waitClosed(500ms), TestPhone::Closure::stillOpen);
  EXPECT_EQ(peerCount(), 1u);
}

TEST_F(RemoteHostTlsTest, BridgedConnectionIsRefusedWhileTheP2PRouteIsOff) {
  startHost(false);
  std::string error;
  auto phone = TestPhone::connect(bridgePort, &error);
  // The connection is cancelled before any byte is read: no handshake, or a close right after.
  if (phone) {
    EXPECT_NE(phone->waitClosed(), TestPhone::Closure::stillOpen);
  }
  EXPECT_EQ(peerCount(), 0u);
}

TEST_F(RemoteHostTlsTest, BridgedConnectionIsAdmittedAsInternetWhileTheRouteRuns) {
  startHost(true);
  bool active = false;
  hostQueue().runSync([&] { active = host().p2pActive(); });
  ASSERT_TRUE(active);
  auto phone = TestPhone::connect(bridgePort);
  ASSERT_NE(phone, nullptr);
  EXPECT_EQ(phone->waitClosed(300ms), TestPhone::Closure::stillOpen);
  // Must hold before begin() is dereferenced below.
  ASSERT_EQ(peerCount(), 1u);
  hostQueue().runSync([&] {
    const auto& peer = host().peers().begin()->second;
    EXPECT_TRUE(peer->bridged);
    EXPECT_EQ(peer->origin, PeerOrigin::internet);
  });
}

}  // namespace
}  // namespace tovrane::test
