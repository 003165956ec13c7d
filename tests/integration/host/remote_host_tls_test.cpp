// The host over real loopback TLS: the real listener factory, a host queue with its own thread,
// and the other services on fakes.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "base/clock.h"
#include "base/manual_queue.h"
#include "base/random.h"
#include "base/serial_queue.h"
#include "host/remote_host.h"
#include "host/tls_listener_factory.h"
#include "platform/fake/fake_computer_name.h"
#include "platform/fake/fake_desktop_access.h"
#include "platform/fake/fake_display_source.h"
#include "platform/fake/fake_login_item.h"
#include "platform/fake/fake_network_interfaces.h"
#include "platform/fake/fake_power.h"
#include "platform/fake/fake_secret_store.h"
#include "platform/fake/fake_service_advertiser.h"
#include "platform/fake/memory_settings.h"
#include "support/neighbours/fake_p2p_responder.h"
#include "support/neighbours/fake_port_mapper.h"
#include "support/neighbours/fake_screen_audio_encoder.h"
#include "support/neighbours/fake_screen_streamer.h"
#include "support/neighbours/fake_screen_video_encoder.h"
#include "support/neighbours/fake_tailscale.h"
#include "support/test_phone.h"

namespace tovrane::test {
namespace {

using namespace std::chrono_literals;

class RemoteHostTlsTest : public ::testing::Test {
 protected:
  ~RemoteHostTlsTest() override {
    // Tasks on the manual queues and the host queue may still hold the host (the tailnet
    // look-up hops from one to the other); run them until the host is gone, so it never
    // outlives the fakes it uses.
    std::weak_ptr<RemoteHost> gone = host;
    host.reset();
    for (int round = 0; round < 100 && !gone.expired(); ++round) {
      time.runUntilIdle();
      hostQueue.runSync([] {});
    }
    EXPECT_TRUE(gone.expired()) << "something still holds the host";
  }

  // Starts a host on an ephemeral port and waits until both listeners have their ports.
  void startHost(bool p2p) {
    settings.setValue("p2pEnabled", p2p);
    host = RemoteHost::create(RemoteHostEnvironment{.settings = settings,
                                                    .secrets = secrets,
                                                    .clock = SystemClock::shared(),
                                                    .random = SystemRandom::shared(),
                                                    .mainQueue = mainQueue,
                                                    .hostQueue = hostQueue,
                                                    .directQueue = directQueue,
                                                    .utilityQueue = utilityQueue,
                                                    .listeners = listeners,
                                                    .advertiser = advertiser,
                                                    .power = power,
                                                    .loginItem = loginItem,
                                                    .computerName = computerName,
                                                    .displays = displays,
                                                    .networkInterfaces = interfaces,
                                                    .desktopAccess = desktop,
                                                    .screenStreamer = streamer,
                                                    .videoEncoder = videoEncoder,
                                                    .audioEncoder = audioEncoder,
                                                    .portMapper = portMapper,
                                                    .tailscale = tailscale,
                                                    .p2pResponders = responders.factory(),
                                                    .appVersion = "test",
                                                    .build = "1"},
                              RemoteHostOptions{.port = 0});
    for (auto deadline = std::chrono::steady_clock::now() + 5s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(10ms)) {
      hostQueue.runSync([&] {
        port = host->listeningPort().value_or(0);
        bridgePort = host->bridgePort().value_or(0);
      });
      if (port != 0 && bridgePort != 0) return;
    }
    FAIL() << "the listeners did not become ready";
  }

  std::size_t peerCount() {
    std::size_t count = 0;
    hostQueue.runSync([&] { count = host->peers().size(); });
    return count;
  }

  VirtualTime time;
  ManualQueue mainQueue{time};
  ManualQueue directQueue{time};
  ManualQueue utilityQueue{time};
  SerialQueue hostQueue{"test.host"};
  TlsListenerFactory listeners{hostQueue};
  MemorySettings settings;
  FakeSecretStore secrets;
  FakeServiceAdvertiser advertiser{mainQueue};
  FakePower power;
  FakeLoginItem loginItem;
  FakeComputerName computerName;
  FakeDisplaySource displays;
  FakeNetworkInterfaces interfaces;
  FakeDesktopAccess desktop;
  FakeScreenStreamer streamer{1};
  FakeScreenVideoEncoder videoEncoder;
  FakeScreenAudioEncoder audioEncoder;
  FakePortMapper portMapper;
  FakeTailscale tailscale;
  FakeP2PResponderFactory responders;
  std::shared_ptr<RemoteHost> host;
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
  SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
  SSL* ssl = SSL_new(context);
  SSL_set_fd(ssl, fd);
  const bool succeeded = SSL_connect(ssl) == 1;
  SSL_free(ssl);
  SSL_CTX_free(context);
  close(fd);
  return succeeded;
}

TEST_F(RemoteHostTlsTest, Tls12IsRefusedAndTls13Served) {
  startHost(true);
  EXPECT_FALSE(tls12HandshakeSucceeds(port));
  std::string error;
  EXPECT_NE(TestPhone::connect(port, &error), nullptr) << error;
}

TEST_F(RemoteHostTlsTest, UnauthenticatedBufferKeepsItsCapAndClosesBeyondIt) {
  startHost(true);
  auto atCap = TestPhone::connect(port);
  auto overCap = TestPhone::connect(port);
  ASSERT_TRUE(atCap && overCap);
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
  hostQueue.runSync([&] { active = host->p2pActive(); });
  ASSERT_TRUE(active);
  auto phone = TestPhone::connect(bridgePort);
  ASSERT_NE(phone, nullptr);
  EXPECT_EQ(phone->waitClosed(300ms), TestPhone::Closure::stillOpen);
  ASSERT_EQ(peerCount(), 1u);
  hostQueue.runSync([&] {
    const auto& peer = host->peers().begin()->second;
    EXPECT_TRUE(peer->bridged);
    EXPECT_EQ(peer->origin, PeerOrigin::internet);
  });
}

}  // namespace
}  // namespace tovrane::test
