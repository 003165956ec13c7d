#include "remote_host_fixture.h"

namespace tovrane::test {

RemoteHostFixture::~RemoteHostFixture() {
  host.reset();
  time.runUntilIdle();
}

RemoteHostEnvironment RemoteHostFixture::environment() {
  return RemoteHostEnvironment{.settings = settings,
                               .secrets = secrets,
                               .clock = time.clock(),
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
                               .appVersion = "1.4.0",
                               .build = "140"};
}

void RemoteHostFixture::startHost(RemoteHostOptions options) {
  host = RemoteHost::create(environment(), std::move(options));
  time.runUntilIdle();
}

RemoteHost::PeerPointer RemoteHostFixture::peerOf(const FakeConnection& connection) const {
  return host->peerFor(connection);
}

std::shared_ptr<FakeConnection> RemoteHostFixture::connect(const std::string& address,
                                                           bool bridged) {
  auto connection = FakeConnection::from(hostQueue, address);
  const auto listener = bridged ? listeners.bridgeListener() : listeners.mainListener();
  EXPECT_NE(listener, nullptr);
  if (listener) listener->connect(connection);
  time.runUntilIdle();
  return connection;
}

std::vector<std::string> RemoteHostFixture::sessionMessageTypes(const FakeConnection& connection) {
  std::vector<std::string> types;
  for (auto& type : connection.sentTypes()) {
    if (type != "connectionInfo") types.push_back(std::move(type));
  }
  return types;
}

void RemoteHostFixture::authenticate(const FakeConnection& connection,
                                     const std::string& deviceID) {
  auto peer = peerOf(connection);
  ASSERT_NE(peer, nullptr);
  peer->deviceID = deviceID;
  host->refreshConnectedDevices();
  time.runUntilIdle();
}

}  // namespace tovrane::test
