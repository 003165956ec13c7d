// A full table of silent connections over loopback TLS must not keep a paired phone out.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "support/silent_socket.h"
#include "tls_host_fixture.h"

namespace tovrane::test {
namespace {

using namespace std::chrono_literals;

// The phone's whole wait for "ready", connection included.
constexpr auto kReadyWait = 1s;

// The flood: TCP sockets that never start TLS, or phones that complete TLS and then say nothing.
struct FloodCase {
  const char* name;
  bool completeTls;
};

class AdmissionFloodTest : public TlsHostFixture, public ::testing::WithParamInterface<FloodCase> {
 protected:
  std::size_t peerCount() {
    std::size_t count = 0;
    world->threadHostQueue->runSync([&] { count = world->host->peers().size(); });
    return count;
  }

  static bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + TestPhone::kDefaultTimeout;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }
};

TEST_P(AdmissionFloodTest, PairedPhoneGetsReadyPastAFullTableOfSilentPeers) {
  startHost(false, FakeHostWorld::Transport::loopbackTlsOnVirtualClock);
  std::vector<std::unique_ptr<SilentSocket>> sockets;
  std::vector<std::unique_ptr<TestPhone>> silentPhones;
  // One address holds at most kMaxUnauthenticatedPerSource of them: the flood comes from
  // several.
  for (std::size_t index = 0; index < RemoteHost::kMaxPeers; ++index) {
    const std::string source =
        "127.0.1." + std::to_string(1 + index / RemoteHost::kMaxUnauthenticatedPerSource);
    if (GetParam().completeTls) {
      silentPhones.push_back(
          TestPhone::connect(port, nullptr, "127.0.0.1", TestPhone::kDefaultTimeout, source));
      ASSERT_NE(silentPhones.back(), nullptr);
    } else {
      sockets.push_back(SilentSocket::connect(port, source.c_str()));
      ASSERT_NE(sockets.back(), nullptr);
    }
  }
  ASSERT_TRUE(eventually([&] { return peerCount() == RemoteHost::kMaxPeers; }));
  // The flood has had its time to speak.
  world->time.advance(RemoteHost::kEvictableAfter + 1s);

  std::string error;
  auto phone = TestPhone::connect(port, &error, "127.0.0.1", kReadyWait);
  ASSERT_NE(phone, nullptr) << error;
  const auto ready = phone->hello(world->device.token, world->device.id, kReadyWait);
  ASSERT_TRUE(ready);
  EXPECT_EQ((*ready)["type"], "ready");
  EXPECT_EQ(peerCount(), RemoteHost::kMaxPeers);

  // Exactly one silent peer made room.
  std::vector<bool> closed(RemoteHost::kMaxPeers, false);
  const auto closedCount = [&] {
    for (std::size_t index = 0; index < closed.size(); ++index) {
      if (closed[index]) continue;
      closed[index] = GetParam().completeTls
                          ? silentPhones[index]->waitClosed(0ms) != TestPhone::Closure::stillOpen
                          : sockets[index]->waitClosed(0ms);
    }
    return static_cast<std::size_t>(std::count(closed.begin(), closed.end(), true));
  };
  EXPECT_TRUE(eventually([&] { return closedCount() >= 1; }));
  EXPECT_EQ(closedCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Floods, AdmissionFloodTest,
                         ::testing::Values(FloodCase{"SilentTcpSockets", false},
                                           FloodCase{"SilentTlsPhones", true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tovrane::test
