#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/manual_queue.h"
#include "base/random.h"
#include "host/remote_host.h"
#include "platform/fake/fake_computer_name.h"
#include "platform/fake/fake_desktop_access.h"
#include "platform/fake/fake_display_source.h"
#include "platform/fake/fake_login_item.h"
#include "platform/fake/fake_network_interfaces.h"
#include "platform/fake/fake_power.h"
#include "platform/fake/fake_secret_store.h"
#include "platform/fake/fake_service_advertiser.h"
#include "platform/fake/memory_settings.h"
#include "support/fake_connection.h"
#include "support/fake_listener.h"
#include "support/neighbours/fake_p2p_responder.h"
#include "support/neighbours/fake_port_mapper.h"
#include "support/neighbours/fake_screen_audio_encoder.h"
#include "support/neighbours/fake_screen_streamer.h"
#include "support/neighbours/fake_screen_video_encoder.h"
#include "support/neighbours/fake_tailscale.h"

namespace tovrane::test {

// A host on fakes and virtual time: every queue is a ManualQueue of one VirtualTime, so nothing
// runs until the test moves time.
class RemoteHostFixture : public ::testing::Test {
 public:
  ~RemoteHostFixture() override;

  RemoteHostEnvironment environment();
  // Creates the host and runs what falls due at once (the start with its listeners).
  void startHost(RemoteHostOptions options = {});
  // The host's peer for a connection, or null.
  RemoteHost::PeerPointer peerOf(const FakeConnection& connection) const;
  // A connection from host, offered to the main listener (or the bridge), run until idle.
  std::shared_ptr<FakeConnection> connect(const std::string& address, bool bridged = false);
  // Marks the peer authenticated as the device, as a successful "hello" does.
  void authenticate(const FakeConnection& connection, const std::string& deviceID);
  // The types of what the phone was sent, leaving out the periodic "connectionInfo" pushes.
  static std::vector<std::string> sessionMessageTypes(const FakeConnection& connection);
  void advanceSeconds(double seconds) { time.advanceSeconds(seconds); }
  void runUntilIdle() { time.runUntilIdle(); }
  ManualClock& clock() { return time.clock(); }

  VirtualTime time;
  ManualQueue mainQueue{time};
  ManualQueue hostQueue{time};
  ManualQueue directQueue{time};
  ManualQueue utilityQueue{time};
  MemorySettings settings;
  FakeSecretStore secrets;
  FakeListenerFactory listeners;
  FakeServiceAdvertiser advertiser{mainQueue};
  FakePower power;
  FakeLoginItem loginItem;
  FakeComputerName computerName{"Anna gépe"};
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
};

}  // namespace tovrane::test
