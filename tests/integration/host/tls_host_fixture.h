#pragma once

// A host with the real TLS listeners on ephemeral ports, its own host-queue thread and the
// other services on fakes, whose device registry holds one paired test phone.
#include <gtest/gtest.h>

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
#include "support/seeded_device.h"
#include "support/test_phone.h"

namespace tovrane::test {

class TlsHostFixture : public ::testing::Test {
 protected:
  ~TlsHostFixture() override {
    host.reset();
    // A receive completion running on the host queue may still hold the host; once the queue
    // has passed it the host is gone, before the fakes it uses are.
    hostQueue.runSync([] {});
    time.runUntilIdle();
  }

  // Seeds the paired phone, starts the host (with the P2P bridge listener when asked) and waits
  // until its listeners have ports.
  void startHost(bool p2p = false) {
    device = seedPairedDevice(secrets);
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
    using namespace std::chrono_literals;
    for (auto deadline = std::chrono::steady_clock::now() + 5s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(10ms)) {
      hostQueue.runSync([&] {
        port = host->listeningPort().value_or(0);
        bridgePort = host->bridgePort().value_or(0);
      });
      if (port != 0 && (!p2p || bridgePort != 0)) return;
    }
    FAIL() << "the listeners did not become ready";
  }

  // A phone connected to the main listener that said "hello" as the paired device.
  std::unique_ptr<TestPhone> authenticatedPhone() {
    auto phone = TestPhone::connect(port);
    if (!phone) return nullptr;
    if (!phone->hello(device.token, device.id)) return nullptr;
    return phone;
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
  SeededDevice device;
  std::shared_ptr<RemoteHost> host;
  std::uint16_t port = 0;
  std::uint16_t bridgePort = 0;
};

}  // namespace tovrane::test
