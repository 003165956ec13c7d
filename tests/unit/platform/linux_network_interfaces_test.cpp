/*
 * Checks how interfaces, the default route, its gateway and stable IPv6 addresses are read, using
 * files written under a temp folder in place of /sys and /proc. A test first fills the fixture
 * through add, writeRoutes and its member containers, then queries a new object from backend(),
 * whose callbacks use those same members. Sources that are missing or malformed must give empty
 * results instead of errors. The last test calls the system functions on the real machine.
 */
#include "platform/linux/linux_network_interfaces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "support/test_dirs.h"

namespace tovrane {
namespace {

// The kernel's heading line; every table writeRoutes produces starts with it, so the route tests
// also show that it is not taken for a route.
constexpr const char* kRouteTitles =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

struct FixtureInterface {
  std::string name;
  int index;
  int type;           // ARPHRD_*
  std::string flags;  // as sysfs writes them
  std::string address;
  bool device;  // backed by hardware
};

// A /sys and /proc tree in a temp folder, with stand-ins for the address list and the driver.
class NetworkFixture : public ::testing::Test {
 protected:
  // Adding a name again overwrites its files, but a device folder from an earlier call stays.
  void add(const FixtureInterface& interface) {
    const auto dir = root / "sys" / "class" / "net" / interface.name;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "ifindex") << interface.index << "\n";
    std::ofstream(dir / "type") << interface.type << "\n";
    std::ofstream(dir / "flags") << interface.flags << "\n";
    std::ofstream(dir / "address") << interface.address << "\n";
    // The presence of this entry is what marks an interface as physical; type 1 alone does not, as
    // docker0 shows.
    if (interface.device) std::filesystem::create_directories(dir / "device");
  }
  void writeRoutes(const std::string& lines) {
    std::filesystem::create_directories(root / "proc" / "net");
    // Opening truncates the file, so each case replaces the table of the one before.
    std::ofstream(root / "proc" / "net" / "route") << kRouteTitles << lines;
  }
  LinuxNetworkInterfaces backend() {
    LinuxNetworkSources sources;
    sources.sysRoot = root / "sys";
    sources.procRoot = root / "proc";
    // The callbacks hold a pointer to the fixture, so the returned object must not outlive it, and
    // they see member values as of the call, not as of backend().
    sources.ipv4Addresses = [this] { return addresses; };
    sources.wakeOnMagicPacket = [this](const std::string& name) -> std::optional<bool> {
      asked.push_back(name);
      const auto found = wake.find(name);
      // No entry stands for a driver that gave no answer, which must stay distinct from false.
      return found == wake.end() ? std::nullopt : std::optional<bool>(found->second);
    };
    return LinuxNetworkInterfaces(std::move(sources));
  }

  test::TempDir root;
  std::vector<InterfaceIPv4Entry> addresses;
  std::map<std::string, bool> wake;
  std::vector<std::string> asked;
};

TEST_F(NetworkFixture, ReadsInterfacesInIndexOrderAndTellsPhysicalFromVirtual) {
  // Added out of index order (3, 1, 2, 4, 5), so the sorted result cannot come from creation
  // order.
  add({"wlp2s0", 3, 1, "0x1003", "a4:5e:60:01:02:03", true});
  add({"lo", 1, 772, "0x9", "00:00:00:00:00:00", false});
  add({"enp1s0", 2, 1, "0x1002", "3C:7C:3F:AA:BB:CC", true});
  add({"docker0", 4, 1, "0x1003", "02:42:ac:11:00:01", false});
  add({"tun0", 5, 65534, "0x1091", "", false});
  // The two wlp2s0 entries are separated by docker0's: they must be gathered by name and keep
  // their list order.
  addresses = {{"lo", {"127.0.0.1", "255.0.0.0"}},
               {"wlp2s0", {"192.168.1.20", "255.255.255.0"}},
               {"docker0", {"172.17.0.1", "255.255.0.0"}},
               {"wlp2s0", {"10.0.0.5", "255.0.0.0"}}};
  wake = {{"enp1s0", true}};

  const std::vector<NetworkInterface> interfaces = backend().interfaces();

  ASSERT_EQ(interfaces.size(), 5u);
  const NetworkInterface& lo = interfaces[0];
  EXPECT_EQ(lo.name, "lo");
  EXPECT_TRUE(lo.up);
  EXPECT_FALSE(lo.physical);
  EXPECT_EQ(lo.ipv4, (std::vector<InterfaceIPv4Address>{{"127.0.0.1", "255.0.0.0"}}));

  const NetworkInterface& wired = interfaces[1];
  EXPECT_EQ(wired.name, "enp1s0");
  EXPECT_FALSE(wired.up) << "flags 0x1002 lack IFF_UP";
  EXPECT_TRUE(wired.physical);
  // The upper-case digits of the fixture must parse too.
  EXPECT_EQ(wired.hardwareAddress, (std::vector<std::uint8_t>{0x3c, 0x7c, 0x3f, 0xaa, 0xbb, 0xcc}));
  EXPECT_TRUE(wired.ipv4.empty());
  EXPECT_EQ(wired.wakeOnMagicPacket, true);

  const NetworkInterface& wireless = interfaces[2];
  EXPECT_EQ(wireless.name, "wlp2s0");
  EXPECT_TRUE(wireless.up);
  EXPECT_TRUE(wireless.physical);
  EXPECT_EQ(wireless.ipv4, (std::vector<InterfaceIPv4Address>{{"192.168.1.20", "255.255.255.0"},
                                                              {"10.0.0.5", "255.0.0.0"}}));
  EXPECT_EQ(wireless.wakeOnMagicPacket, std::nullopt);

  EXPECT_EQ(interfaces[3].name, "docker0");
  EXPECT_FALSE(interfaces[3].physical) << "an Ethernet-type link without a device is virtual";
  EXPECT_EQ(interfaces[4].name, "tun0");
  EXPECT_FALSE(interfaces[4].physical);
  EXPECT_TRUE(interfaces[4].hardwareAddress.empty());

  // Only hardware is asked about wake-on-LAN.
  EXPECT_EQ(asked, (std::vector<std::string>{"enp1s0", "wlp2s0"}));
}

TEST_F(NetworkFixture, UnreadableSysfsGivesNoInterfaces) {
  EXPECT_TRUE(backend().interfaces().empty());
}

TEST_F(NetworkFixture, MalformedHardwareAddressIsLeftEmpty) {
  for (const std::string text : {"3c:7c:3f:aa:bb", "3c:7c:3f:aa:bb:cc:", "3c-7c-3f-aa-bb-cc",
                                 "zz:7c:3f:aa:bb:cc", "3c:7c:3f:aa:bb:c"}) {
    SCOPED_TRACE(text);
    add({"eth0", 2, 1, "0x1003", text, true});
    const auto interfaces = backend().interfaces();
    ASSERT_EQ(interfaces.size(), 1u);
    // Length is not held to six: five well-formed pairs give five bytes. A trailing colon, dashes,
    // a non-hex digit or a one-digit pair empties the whole address rather than leaving the part
    // that could be read.
    EXPECT_EQ(interfaces[0].hardwareAddress.size(), text == "3c:7c:3f:aa:bb" ? 5u : 0u);
  }
}

TEST_F(NetworkFixture, DefaultRouteIsTheUpDefaultEntryWithTheLowestMetric) {
  struct Case {
    const char* what;
    std::string routes;
    std::optional<std::string> expected;
  };
  // A candidate needs destination and mask both zero and flag bit 0x1 (up): 0003 passes, 0002 does
  // not. Metric 100 beats 600, and between eth0 and eth1, both 100, the first listed wins.
  const Case cases[] = {
      {"no routes", "", std::nullopt},
      {"only a network route", "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n",
       std::nullopt},
      {"one default route",
       "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
       "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
       "eth0"},
      {"two default routes",
       "wlan0\t00000000\t0100000A\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
       "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
       "eth1\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
       "eth0"},
      {"default route that is down",
       "eth0\t00000000\t0101A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n", std::nullopt},
      {"a host route to 0.0.0.0 with a mask",
       "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\tFFFFFFFF\t0\t0\t0\n", std::nullopt},
      {"malformed lines are skipped",
       "garbage\n"
       "eth0\t00000000\t0101A8C0\tzz\t0\t0\t100\t00000000\t0\t0\t0\n"
       "eth1\t00000000\t0101A8C0\t0003\t0\t0\t50\t00000000\t0\t0\t0\n",
       "eth1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeRoutes(c.routes);
    EXPECT_EQ(backend().defaultRouteInterface(), c.expected);
  }
}

TEST_F(NetworkFixture, MissingRouteTableMeansNoDefaultRoute) {
  // No proc folder is created, so all three queries meet files that cannot be opened.
  EXPECT_EQ(backend().defaultRouteInterface(), std::nullopt);
  EXPECT_EQ(backend().defaultGateway(), std::nullopt);
  EXPECT_TRUE(backend().stableIPv6Addresses().empty());
}

TEST_F(NetworkFixture, GatewayOfTheChosenDefaultRoute) {
  struct Case {
    const char* what;
    std::string routes;
    std::optional<std::string> expected;
  };
  // The table holds addresses as hex with the bytes reversed on little-endian machines: 014DA8C0
  // read from its last byte is C0.A8.4D.01, that is 192.168.77.1. An all-zero gateway means there
  // is none, even on a route that qualifies as default.
  const Case cases[] = {
      {"lowest metric wins",
       "wlan0\t00000000\t0100000A\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
       "eth0\t00000000\t014DA8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
       "192.168.77.1"},
      {"a default route without a gateway (point to point)",
       "ppp0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n", std::nullopt},
      {"no default route", "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeRoutes(c.routes);
    EXPECT_EQ(backend().defaultGateway(), c.expected);
  }
}

TEST_F(NetworkFixture, StableIPv6AddressesOfEthernetTypeInterfaces) {
  add({"lo", 1, 772, "0x9", "00:00:00:00:00:00", false});
  add({"eth0", 2, 1, "0x1003", "52:54:00:12:34:56", true});
  add({"br0", 3, 1, "0x1003", "52:54:00:12:34:57", false});
  add({"wg0", 4, 65534, "0x1091", "", false});
  add({"tailscale0", 5, 65534, "0x1091", "", false});
  std::filesystem::create_directories(root / "proc" / "net");
  // Columns are address, index, prefix length, scope, flags and name, the numbers in hex. Flags 00
  // and 80 (permanent) are kept; 01, 08, 20 and 40 rule an address out. br0 passes as type 1
  // though it has no device, while lo, wg0 and tailscale0 fail on type. The address short of 32
  // digits and the garbage line are skipped.
  std::ofstream(root / "proc" / "net" / "if_inet6")
      << "00000000000000000000000000000001 01 80 10 80       lo\n"
         "2a000000000000000000000000000001 02 40 00 00     eth0\n"
         "2a000000000000000000000000000002 02 40 00 01     eth0\n"  // temporary
         "2a000000000000000000000000000003 02 40 00 08     eth0\n"  // duplicate
         "2a000000000000000000000000000004 02 40 00 20     eth0\n"  // deprecated
         "2a000000000000000000000000000005 02 40 00 40     eth0\n"  // tentative
         "fe80000000000000505400fffe123456 02 40 20 80     eth0\n"
         "2a000000000000000000000000000006 03 40 00 80      br0\n"
         "2a000000000000000000000000000007 04 40 00 80      wg0\n"
         "2a000000000000000000000000000008 05 40 00 80 tailscale0\n"
         "2a00000000000000000000000000000 02 40 00 00     eth0\n"
         "garbage\n";
  EXPECT_EQ(backend().stableIPv6Addresses(),
            (std::vector<std::string>{"2a00::1", "fe80::5054:ff:fe12:3456", "2a00::6"}));
}

// The running system: loopback is always there and has no wake-on-LAN.
TEST(SystemNetwork, ReadsLoopbackAndTreatsUnsupportedWakeAsUnknown) {
  const auto addresses = systemIPv4Addresses();
  const bool loopback = std::any_of(addresses.begin(), addresses.end(), [](const auto& entry) {
    return entry.interfaceName == "lo" && entry.address.address == "127.0.0.1" &&
           entry.address.netmask == "255.0.0.0";
  });
  EXPECT_TRUE(loopback);
  EXPECT_EQ(ethtoolWakeOnMagicPacket("lo"), std::nullopt);
  EXPECT_EQ(ethtoolWakeOnMagicPacket("no-such-if0"), std::nullopt);
  // Linux interface names hold at most 15 characters; a longer one must give no answer, not be cut
  // to fit.
  EXPECT_EQ(ethtoolWakeOnMagicPacket(std::string(40, 'x')), std::nullopt);
  EXPECT_EQ(ethtoolWakeOnMagicPacket(""), std::nullopt);
}

}  // namespace
}  // namespace tovrane
