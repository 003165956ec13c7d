/*
 * Implements the steps the host tests share: creating a host on the fakes, offering it connections
 * and marking peers as authenticated, with virtual time run until idle after each, so startHost
 * has to come first.
 */
#include "remote_host_fixture.h"

namespace tovrane::test {

RemoteHostFixture::~RemoteHostFixture() { release(host); }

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
  // A missing listener fails the test without stopping it; the connection is still returned, but
  // was not offered to the host.
  EXPECT_NE(listener, nullptr);
  if (listener) listener->connect(connection);
  time.runUntilIdle();
  return connection;
}

std::vector<std::string> RemoteHostFixture::sessionMessageTypes(const FakeConnection& connection) {
  std::vector<std::string> types;
  for (auto& type : connection.sentTypes()) {
    if (type != "connectionInfo" && type != "volumeState") types.push_back(std::move(type));
  }
  return types;
}

void RemoteHostFixture::authenticate(const FakeConnection& connection,
                                     const std::string& deviceID) {
  auto peer = peerOf(connection);
  // A failure leaves only this function: the calling test goes on, with a peer that is not
  // authenticated.
  ASSERT_NE(peer, nullptr);
  peer->deviceID = deviceID;
  host->refreshConnectedDevices();
  time.runUntilIdle();
}

}  // namespace tovrane::test
