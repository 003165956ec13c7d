/*
 * Runs the host on a fake port mapper, tailnet tool, interface list and connections, and checks
 * the reachability it publishes and sends to a phone. A test sets what a fake will answer, asks
 * for a refresh, runs the queued work until idle, then compares endpoints, status and messages.
 * Messages are counted before and after a step, because earlier steps have already sent some.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "remote_host_fixture.h"

namespace tovrane::test {
namespace {

using ::testing::ElementsAre;

// Direct access and the tailnet name as the host turns them into "connectionInfo": the host is
// started with direct access on, and one signed-in phone listens.
class ReachabilityWiringTest : public RemoteHostFixture {
 protected:
  // Direct access is off by default, so it is set before the host starts. The phone is signed in
  // before a test counts its messages.
  void SetUp() override {
    settings.setValue("directAccessEnabled", true);
    startHost();
    phone = connect("192.168.1.20");
    authenticate(*phone, "phone-1");
  }

  // Runs a direct-access refresh with the probe's result and returns the stored endpoints.
  std::vector<std::string> refreshWith(DirectProbe probe) {
    // The answer must be in place before the refresh, and the queue must run dry before the
    // endpoints are read, since a refresh publishes checking first and its result arrives later.
    portMapper.setProbeResult(std::move(probe));
    host->reachability().refreshDirectAccess();
    runUntilIdle();
    return host->reachability().directEndpointTexts();
  }

  // Connection infos without a "p2p" member are left out, so counts and back() refer to the full
  // ones.
  std::vector<nlohmann::json> fullConnectionInfos() const {
    std::vector<nlohmann::json> found;
    for (const auto& message : phone->sentMessages()) {
      if (message["type"] == "connectionInfo" && message.contains("p2p")) found.push_back(message);
    }
    return found;
  }

  std::shared_ptr<FakeConnection> phone;
};

DirectProbe probeOf(std::optional<PortMapping> mapping, std::vector<std::string> ipv6,
                    DirectReachability reachability) {
  DirectProbe probe;
  probe.mapping = std::move(mapping);
  probe.ipv6 = std::move(ipv6);
  probe.reachability = reachability;
  probe.routerFound = true;
  return probe;
}

TEST_F(ReachabilityWiringTest, EndpointRules) {
  const PortMapping mapped{"100.128.0.9", 50001, "UPnP", 3600};
  struct Case {
    const char* name;
    DirectProbe probe;
    std::vector<std::string> expected;
  };
  // At most two IPv6 endpoints come out, in short lower case form with the listener's port 47475,
  // while the mapping brings its own port. fe80::1 takes one of the two places though it gives no
  // endpoint, so 2a00::3 is not reached.
  const Case cases[] = {
      {"the mapping first, then two IPv6 addresses with the listener's port",
       probeOf(mapped, {"2a00::1", "2A00:0::2", "2a00::3"}, DirectReachability::open),
       {"100.128.0.9:50001", "[2a00::1]:47475", "[2a00::2]:47475"}},
      {"no mapping: the IPv6 endpoints alone",
       probeOf(std::nullopt, {"2a00::1", "2a00::2"}, DirectReachability::operatorNAT),
       {"[2a00::1]:47475", "[2a00::2]:47475"}},
      {"a non-global entry uses up one of the two places",
       probeOf(std::nullopt, {"fe80::1", "2a00::2", "2a00::3"}, DirectReachability::ipv6Only),
       {"[2a00::2]:47475"}},
      {"entries that are not addresses are skipped",
       probeOf(std::nullopt, {"nonsense", "2a00::2"}, DirectReachability::ipv6Only),
       {"[2a00::2]:47475"}},
      {"a mapping on port 0 gives no endpoint",
       probeOf(PortMapping{"100.128.0.9", 0, "NAT-PMP", 0}, {}, DirectReachability::open), {}},
      {"a mapping on a private address gives no endpoint",
       probeOf(PortMapping{"10.0.0.2", 47475, "NAT-PMP", 3600}, {}, DirectReachability::open),
       {}},
      {"router refused", probeOf(std::nullopt, {}, DirectReachability::routerRefused), {}},
  };
  for (const auto& c : cases) {
    const auto sentBefore = fullConnectionInfos().size();
    EXPECT_EQ(refreshWith(c.probe), c.expected) << c.name;
    EXPECT_EQ(host->published().directStatus, c.probe.reachability) << c.name;
    // A case whose list equals the one before sends nothing, as with the two cases in a row that
    // give [2a00::2], so the message is compared when one came.
    if (fullConnectionInfos().size() > sentBefore) {
      EXPECT_EQ(fullConnectionInfos().back()["directEndpoints"], nlohmann::json(c.expected))
          << c.name;
    }
  }
}

TEST_F(ReachabilityWiringTest, OnlyAChangedListIsSentAndOrderCounts) {
  const auto two = probeOf(std::nullopt, {"2a00::1", "2a00::2"}, DirectReachability::ipv6Only);
  const auto swapped = probeOf(std::nullopt, {"2a00::2", "2a00::1"}, DirectReachability::ipv6Only);
  refreshWith(two);
  const auto sent = fullConnectionInfos().size();
  refreshWith(two);
  EXPECT_EQ(fullConnectionInfos().size(), sent) << "an unchanged list sends nothing";
  refreshWith(swapped);
  ASSERT_EQ(fullConnectionInfos().size(), sent + 1) << "another order counts as changed";
  EXPECT_EQ(fullConnectionInfos().back()["directEndpoints"],
            (nlohmann::json{"[2a00::2]:47475", "[2a00::1]:47475"}));
}

TEST_F(ReachabilityWiringTest, CheckingOnlyWhileEnabledAndOffUnmapsWithoutEndpoints) {
  refreshWith(probeOf(std::nullopt, {"2a00::1"}, DirectReachability::ipv6Only));
  const auto probes = portMapper.count("probe");
  // The queue is not run yet, so the status checked next is the one set by the call itself.
  host->reachability().refreshDirectAccess();
  EXPECT_EQ(host->published().directStatus, DirectReachability::checking);
  runUntilIdle();
  EXPECT_EQ(portMapper.count("probe"), probes + 1);

  const auto unmaps = portMapper.count("unmap");
  // Switching off leaves the old status until the queued work has run; that work unmaps once and
  // does not probe again.
  host->setRemoteAccessEnabled(false);
  EXPECT_EQ(host->published().directStatus, DirectReachability::ipv6Only)
      << "no checking while switched off";
  runUntilIdle();
  EXPECT_EQ(portMapper.count("unmap"), unmaps + 1);
  EXPECT_EQ(portMapper.count("probe"), probes + 1);
  EXPECT_EQ(host->published().directStatus, DirectReachability::off);
  EXPECT_TRUE(host->reachability().directEndpointTexts().empty());
}

// A fixture without the SetUp above, which would switch direct access on.
class DirectAccessDefaultTest : public RemoteHostFixture {};

TEST_F(DirectAccessDefaultTest, OffByDefaultNeverProbes) {
  startHost();
  host->reachability().refreshDirectAccess();
  EXPECT_EQ(host->published().directStatus, DirectReachability::off);
  runUntilIdle();
  EXPECT_EQ(portMapper.count("probe"), 0u);
}

TEST_F(ReachabilityWiringTest, OneTailnetLookUpAtATimeWithFallbacks) {
  struct Case {
    const char* name;
    std::optional<std::string> status;
    std::vector<std::string> interfaceAddresses;
    std::string expected;
  };
  const Case cases[] = {
      {"the tool's name", "studio.tail1.ts.net", {"100.100.1.2"}, "studio.tail1.ts.net"},
      {"the tailnet interface address", std::nullopt, {"192.168.1.5", "100.100.1.2"},
       "100.100.1.2"},
      {"nothing at all", std::nullopt, {"192.168.1.5"}, ""},
  };
  for (const auto& c : cases) {
    NetworkInterface interface;
    interface.name = "tailscale0";
    interface.up = true;
    for (const auto& address : c.interfaceAddresses) interface.ipv4.push_back({address, "255.0.0.0"});
    interfaces.setInterfaces({interface});
    tailscale.setStatus(c.status);
    const auto lookups = tailscale.count("readStatus");
    const auto sent = fullConnectionInfos().size();
    host->requestTailnetRefresh();
    // Asked twice before the queue runs, yet one look-up and one message may come of it.
    host->requestTailnetRefresh();
    runUntilIdle();
    EXPECT_EQ(tailscale.count("readStatus"), lookups + 1) << c.name;
    ASSERT_EQ(fullConnectionInfos().size(), sent + 1) << c.name;
    EXPECT_EQ(fullConnectionInfos().back()["tailnetHost"], c.expected) << c.name;
    EXPECT_EQ(host->published().tailnetAddress, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tovrane::test
