/*
 * Checks how a list of network interfaces is reduced to what a sleeping machine needs to be woken:
 * hardware addresses, LAN addresses and the wake setting. Small builders make one usable interface
 * and then switch off a single property, so each exclusion is seen alone. The three readers are
 * tested on plain vectors first. After that currentInfo and primaryMACAddress run against a fake
 * source whose interfaces and default route the tests set.
 */
#include "control/wake_on_lan_interfaces.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_network_interfaces.h"

namespace tovrane::WakeOnLAN {
namespace {

// Builds an interface that is up and physical, so only the arguments decide whether it counts.
// Leaving out wake means the setting is unknown, which is not the same as off.
NetworkInterface physical(std::string name, std::vector<std::uint8_t> address,
                          std::vector<InterfaceIPv4Address> ipv4,
                          std::optional<bool> wake = std::nullopt) {
  NetworkInterface interface;
  interface.name = std::move(name);
  interface.up = true;
  interface.physical = true;
  interface.hardwareAddress = std::move(address);
  interface.ipv4 = std::move(ipv4);
  interface.wakeOnMagicPacket = wake;
  return interface;
}

// Takes its argument by value, so the wrapped interface is a changed copy and wrappers can be
// nested around physical().
NetworkInterface down(NetworkInterface interface) {
  interface.up = false;
  return interface;
}

NetworkInterface virtualLink(NetworkInterface interface) {
  interface.physical = false;
  return interface;
}

// The first byte 0x3c has its lowest bit clear, so these are unicast addresses that the address
// filter accepts.
const std::vector<std::uint8_t> kMAC1{0x3c, 0x7c, 0x3f, 0, 0, 1};
const std::vector<std::uint8_t> kMAC2{0x3c, 0x7c, 0x3f, 0, 0, 2};
const std::vector<std::uint8_t> kMAC3{0x3c, 0x7c, 0x3f, 0, 0, 3};
const InterfaceIPv4Address kLAN{"192.168.1.20", "255.255.255.0"};

TEST(WakeOnLANInterfaces, HardwareAddressesOfConnectedPhysicalInterfacesByName) {
  // Compared as text, eth10 comes before eth2, which puts kMAC1 first although it is listed
  // second. Any IPv4 address is enough here, even the public 203.0.113.9. The ib0 entry fails
  // because its address has 20 bytes instead of six.
  const std::vector<NetworkInterface> interfaces = {
      physical("eth2", kMAC2, {kLAN}),
      physical("eth10", kMAC1, {{"203.0.113.9", "255.255.255.0"}}),
      physical("eth3", kMAC3, {}),  // no IPv4
      down(physical("eth4", {0x3c, 0x7c, 0x3f, 0, 0, 4}, {kLAN})),
      virtualLink(physical("br0", {0x02, 0x42, 0xac, 0, 0, 5}, {kLAN})),
      physical("eth5", {0x01, 0x00, 0x5e, 0, 0, 1}, {kLAN}),  // group address
      physical("ib0", std::vector<std::uint8_t>(20, 0x11), {kLAN}),
  };
  EXPECT_EQ(ethernetInterfaces(interfaces),
            (std::vector<std::string>{"3c:7c:3f:00:00:01", "3c:7c:3f:00:00:02"}));
}

TEST(WakeOnLANInterfaces, PrivateAndLinkLocalIPv4OfPhysicalInterfacesInSystemOrder) {
  const std::vector<NetworkInterface> interfaces = {
      virtualLink(physical("lo", {}, {{"127.0.0.1", "255.0.0.0"}})),
      physical("wlan0", kMAC1,
               {{"100.100.1.2", "255.192.0.0"},
                {"8.8.4.4", "255.255.255.0"},
                {"172.16.5.4", "255.240.0.0"},
                {"169.254.3.3", "255.255.0.0"}}),
      virtualLink(physical("docker0", kMAC2, {{"172.17.0.1", "255.255.0.0"}})),
      down(physical("eth1", kMAC3, {{"10.9.9.9", "255.0.0.0"}})),
      physical("eth0", kMAC2, {{"10.0.0.2", "255.0.0.0"}, {"172.32.0.1", "255.255.0.0"}}),
  };
  EXPECT_EQ(ipv4Interfaces(interfaces), (std::vector<InterfaceIPv4Address>{
                                            {"172.16.5.4", "255.240.0.0"},
                                            {"169.254.3.3", "255.255.0.0"},
                                            {"10.0.0.2", "255.0.0.0"},
                                        }));
}

TEST(WakeOnLANInterfaces, WakeSettingCombinesTheWakeableInterfaces) {
  struct Case {
    const char* what;
    std::vector<NetworkInterface> interfaces;
    std::optional<bool> expected;
  };
  // One interface that is on gives true; otherwise one that is off gives false, and only unknown
  // settings or no interfaces give nullopt. In the last case eth0 is on but has no IPv4, so wlan0
  // alone decides.
  const Case cases[] = {
      {"no interfaces", {}, std::nullopt},
      {"unknown everywhere", {physical("eth0", kMAC1, {kLAN})}, std::nullopt},
      {"off", {physical("eth0", kMAC1, {kLAN}, false)}, false},
      {"on", {physical("eth0", kMAC1, {kLAN}, true)}, true},
      {"one on wins",
       {physical("eth0", kMAC1, {kLAN}, false), physical("wlan0", kMAC2, {kLAN}, true)},
       true},
      {"off and unknown",
       {physical("eth0", kMAC1, {kLAN}, false), physical("wlan0", kMAC2, {kLAN})},
       false},
      {"an interface without IPv4 does not count",
       {physical("eth0", kMAC1, {}, true), physical("wlan0", kMAC2, {kLAN}, false)},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(readWakeOnNetworkSetting(c.interfaces), c.expected);
  }
}

TEST(WakeOnLANInterfaces, CurrentInfoFromOneReading) {
  FakeNetworkInterfaces source;
  // A source without interfaces gives the same value as a default Info, not an error.
  EXPECT_EQ(currentInfo(source), Info());

  source.setInterfaces({
      physical("wlan0", kMAC2, {{"8.8.8.8", "255.255.255.0"}, {"192.168.7.7", "255.255.255.0"}}),
      physical("eth0", kMAC1, {{"10.0.0.2", "255.0.0.0"}}, true),
  });
  const Info info = currentInfo(source);
  EXPECT_EQ(info.macs, (std::vector<std::string>{"3c:7c:3f:00:00:01", "3c:7c:3f:00:00:02"}));
  EXPECT_EQ(info.ipv4, "192.168.7.7") << "the first LAN address in system order";
  EXPECT_EQ(info.wakeOnNetwork, true);
}

TEST(WakeOnLANInterfaces, PrimaryMACAddressIsTheDefaultRouteInterfaces) {
  FakeNetworkInterfaces source;
  // The filter for wakeable interfaces does not apply here: wlan0 is down and has no IPv4, yet its
  // address is returned. An empty string stands for no route, for an interface without a hardware
  // address (wg0) and for a route naming an unlisted interface (gone0).
  source.setInterfaces({
      physical("eth0", kMAC1, {kLAN}),
      down(physical("wlan0", {0x3C, 0x7C, 0x3F, 0xAB, 0, 2}, {})),
      virtualLink(physical("wg0", {}, {{"10.8.0.2", "255.255.255.0"}})),
  });
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, ""},
      {"eth0", "3c:7c:3f:00:00:01"},
      {"wlan0", "3c:7c:3f:ab:00:02"},
      {"wg0", ""},
      {"gone0", ""},
  };
  for (const auto& [route, expected] : cases) {
    SCOPED_TRACE(route.value_or("no route"));
    source.setDefaultRouteInterface(route);
    EXPECT_EQ(primaryMACAddress(source), expected);
  }
}

}  // namespace
}  // namespace tovrane::WakeOnLAN
