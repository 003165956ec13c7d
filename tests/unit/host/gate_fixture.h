#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "remote_host_fixture.h"
#include "support/seeded_device.h"

namespace tovrane::test {

// A started host on fakes whose registry holds one paired phone, with helpers that speak the
// session protocol on fake connections.
class GateFixture : public RemoteHostFixture {
 protected:
  void SetUp() override;

  // Feeds the bytes to the connection's pending receive on the host queue and runs until idle.
  void deliver(FakeConnection& connection, const std::string& bytes);
  void sendJson(FakeConnection& connection, const nlohmann::json& message);
  // "hello" with the paired token and id; returns the session id from "ready" ("" without one).
  std::string hello(FakeConnection& connection);
  // A command with the paired token, the session id and the sequence.
  nlohmann::json command(nlohmann::json message, const std::string& sessionID,
                         nlohmann::json sequence) const;
  // An authenticated phone with its session id; each command gets the next sequence.
  struct Phone {
    std::shared_ptr<FakeConnection> connection;
    std::string session;
    int sequence = 0;
  };
  Phone authenticatedPhone(const std::string& address = "192.168.1.20");
  // The command through the connection, with the phone's next sequence.
  void send(Phone& phone, nlohmann::json message);

  // Messages the phone received since the mark, leaving out "connectionInfo" (pushed whenever
  // reachability changes) and "volumeState" (pushed every 2 s).
  static std::vector<nlohmann::json> repliesSince(const FakeConnection& connection,
                                                  std::size_t mark);
  // The same with "volumeState", for the volume commands' replies.
  static std::vector<nlohmann::json> volumeRepliesSince(const FakeConnection& connection,
                                                        std::size_t mark);

  SeededDevice device;
  SeededDevice otherDevice;
};

}  // namespace tovrane::test
