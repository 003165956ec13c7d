#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "host/remote_host.h"
#include "support/fake_connection.h"
#include "support/host_fakes.h"

namespace tovrane::test {

// A host on fakes and virtual time: every queue is a ManualQueue of one VirtualTime, so nothing
// runs until the test moves time.
class RemoteHostFixture : public ::testing::Test, public HostFakes {
 public:
  ~RemoteHostFixture() override;

  // Creates the host and runs what falls due at once (the start with its listeners).
  void startHost(RemoteHostOptions options = {});
  // The host's peer for a connection, or null.
  RemoteHost::PeerPointer peerOf(const FakeConnection& connection) const;
  // A connection from host, offered to the main listener (or the bridge), run until idle.
  std::shared_ptr<FakeConnection> connect(const std::string& address, bool bridged = false);
  // Marks the peer authenticated as the device, as a successful "hello" does.
  void authenticate(const FakeConnection& connection, const std::string& deviceID);
  // The types of what the phone was sent, leaving out the periodic "connectionInfo" and
  // "volumeState" pushes.
  static std::vector<std::string> sessionMessageTypes(const FakeConnection& connection);
  void advanceSeconds(double seconds) { time.advanceSeconds(seconds); }
  // The user or NTP set the wall clock: only the wall time jumps, by `by` (either way).
  void stepWall(std::chrono::nanoseconds by) { clock().setWall(clock().wallNow() + by); }
  void runUntilIdle() { time.runUntilIdle(); }
  ManualClock& clock() { return time.clock(); }

  std::shared_ptr<RemoteHost> host;
};

}  // namespace tovrane::test
