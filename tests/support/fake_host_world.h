#pragma once

// A host on fakes, without a test framework: for fuzz targets and benchmarks, which link
// tovrane_host, tovrane_platform_fake, tovrane_neighbour_fakes and tovrane_test_support
// themselves. Its phones come through fake connections on virtual time, or through the real TLS
// listener on a loopback port with the host queue on its own thread and the system clock.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/serial_queue.h"
#include "host/net/tls_listener_factory.h"
#include "host/remote_host.h"
#include "support/fake_connection.h"
#include "support/host_fakes.h"
#include "support/seeded_device.h"

namespace tovrane::test {

struct FakeHostWorld : HostFakes {
  // loopbackTlsOnVirtualClock: the real TLS listener and host-queue thread, but the host reads
  // the virtual clock, so a test can age its sessions without waiting.
  enum class Transport { fake, loopbackTls, loopbackTlsOnVirtualClock };

  // Seeds a paired phone and starts the host; everything due at once has run, and with TLS the
  // listeners have their ports. Over TLS the host runs its background services as the app's
  // does, so `p2p` brings up the bridge listener. `prepare` runs just before the host is made,
  // to put real backends or settings in place.
  explicit FakeHostWorld(Transport transport = Transport::fake, bool p2p = false,
                         const std::function<void(FakeHostWorld&)>& prepare = {}) {
    device = seedPairedDevice(secrets);
    settings.setValue("p2pEnabled", p2p);
    Clock* clock = nullptr;
    TaskQueue* queue = nullptr;
    ListenerFactory* factory = nullptr;
    if (transport != Transport::fake) {
      threadHostQueue = std::make_unique<SerialQueue>("world.host");
      threadParseQueue = std::make_unique<SerialQueue>("world.parse");
      realParseQueue = threadParseQueue.get();
      tlsListeners = std::make_unique<TlsListenerFactory>(*threadHostQueue);
      if (transport == Transport::loopbackTls) clock = &SystemClock::shared();
      queue = threadHostQueue.get();
      factory = tlsListeners.get();
    }
    if (prepare) prepare(*this);
    host = RemoteHost::create(
        environment(clock, queue, factory),
        RemoteHostOptions{.port = 0, .presentPairingUI = threadHostQueue != nullptr});
    time.runUntilIdle();
    if (!threadHostQueue) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((tlsPort() == 0 || (p2p && bridgePort() == 0)) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ~FakeHostWorld() { release(host, threadHostQueue.get()); }

  // The TLS listeners' ports (0 until they listen).
  std::uint16_t tlsPort() {
    std::uint16_t port = 0;
    threadHostQueue->runSync([&] { port = host->listeningPort().value_or(0); });
    return port;
  }
  std::uint16_t bridgePort() {
    std::uint16_t port = 0;
    threadHostQueue->runSync([&] { port = host->bridgePort().value_or(0); });
    return port;
  }
  FakeHostWorld(const FakeHostWorld&) = delete;
  FakeHostWorld& operator=(const FakeHostWorld&) = delete;

  // A phone connection from the local network, admitted and running.
  std::shared_ptr<FakeConnection> connect(const std::string& address = "192.168.1.20") {
    auto connection = FakeConnection::from(hostQueue, address);
    listeners.mainListener()->connect(connection);
    time.runUntilIdle();
    return connection;
  }
  // Hands the bytes to the connection's pending receive on the host queue, then runs until idle.
  void deliver(FakeConnection& connection, std::string bytes) {
    hostQueue.runSync([&] { connection.deliver(std::move(bytes)); });
    time.runUntilIdle();
  }

  std::unique_ptr<SerialQueue> threadHostQueue;
  // Goes before the host queue it posts to.
  std::unique_ptr<SerialQueue> threadParseQueue;
  std::unique_ptr<TlsListenerFactory> tlsListeners;
  SeededDevice device;
  std::shared_ptr<RemoteHost> host;
};

}  // namespace tovrane::test
