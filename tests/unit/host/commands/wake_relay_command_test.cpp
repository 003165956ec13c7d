// "wakeMac" through the host: the relay gets the addresses, the target's address and the
// physical interfaces' private addresses; the phone gets the count and the log a line.
#include "host/commands/wake_relay_command.h"

#include <gtest/gtest.h>

#include "unit/host/gate_fixture.h"

namespace tovrane::test {
namespace {

using nlohmann::json;

class WakeRelayCommandTest : public GateFixture {};

TEST_F(WakeRelayCommandTest, RelaysThroughThePhysicalInterfacesAndAnswersTheCount) {
  NetworkInterface lan;
  lan.name = "eth0";
  lan.up = true;
  lan.physical = true;
  lan.hardwareAddress = {0x3c, 0x7c, 0x3f, 0, 0, 1};
  lan.ipv4 = {{"192.168.1.20", "255.255.255.0"}};
  NetworkInterface bridge = lan;
  bridge.name = "docker0";
  bridge.physical = false;
  bridge.ipv4 = {{"172.17.0.1", "255.255.0.0"}};
  interfaces.setInterfaces({lan, bridge});

  auto phone = authenticatedPhone();
  const std::size_t mark = phone.connection->sentMessages().size();
  send(phone, {{"type", "wakeMac"}, {"macs", {"aa:bb:cc:dd:ee:0f", "aa:bb:cc:dd:ee:10"}},
               {"ip", "192.168.1.30"}});
  ASSERT_EQ(wakeRelays.size(), 1u);
  EXPECT_EQ(wakeRelays[0].macs, (std::vector<std::string>{"aa:bb:cc:dd:ee:0f", "aa:bb:cc:dd:ee:10"}));
  EXPECT_EQ(wakeRelays[0].lastIPv4, "192.168.1.30");
  EXPECT_EQ(wakeRelays[0].interfaces,
            (std::vector<InterfaceIPv4Address>{{"192.168.1.20", "255.255.255.0"}}));
  EXPECT_EQ(repliesSince(*phone.connection, mark),
            (std::vector<json>{{{"type", "wakeSent"}, {"count", 36}}}));
  const auto& events = host->eventLog().events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().text, "Wake signal relayed for another Mac");
}

}  // namespace
}  // namespace tovrane::test
