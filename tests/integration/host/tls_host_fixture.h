#pragma once

// A host with the real TLS listeners on ephemeral ports, its own host-queue thread and the
// other services on fakes, whose device registry holds one paired test phone.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "support/fake_host_world.h"
#include "support/greeted_phone.h"
#include "support/test_phone.h"

namespace tovrane::test {

class TlsHostFixture : public ::testing::Test {
 protected:
  // Starts the host (with the P2P bridge listener when asked) and waits for its ports.
  void startHost(bool p2p = false,
                 FakeHostWorld::Transport transport = FakeHostWorld::Transport::loopbackTls) {
    world = std::make_unique<FakeHostWorld>(transport, p2p);
    port = world->tlsPort();
    bridgePort = p2p ? world->bridgePort() : 0;
    ASSERT_NE(port, 0) << "the listener did not become ready";
    if (p2p) {
      ASSERT_NE(bridgePort, 0) << "the bridge listener did not become ready";
    }
  }

  // A phone connected to the main listener that said "hello" as the paired device.
  std::unique_ptr<TestPhone> authenticatedPhone() { return greetedPhone(port, world->device); }

  // The next message that is not a reachability push. The main queue runs on virtual time, so
  // its handlers run here, between short reads.
  std::optional<nlohmann::json> nextReply(TestPhone& phone) {
    const auto deadline = std::chrono::steady_clock::now() + TestPhone::kDefaultTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      world->time.runUntilIdle();
      auto received = phone.readMessage(std::chrono::milliseconds(20));
      if (!received) {
        if (phone.waitClosed(std::chrono::milliseconds(0)) != TestPhone::Closure::stillOpen) break;
        continue;
      }
      if (received->json && (*received->json)["type"] != "connectionInfo") return received->json;
    }
    return std::nullopt;
  }

  std::unique_ptr<FakeHostWorld> world;
  std::uint16_t port = 0;
  std::uint16_t bridgePort = 0;
};

}  // namespace tovrane::test
