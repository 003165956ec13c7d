// Where the relay sends its magic packets, and what it sends, on loopback only.
#include "control/wake_on_lan_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

namespace tovrane::WakeOnLAN {
namespace {

using Targets = std::vector<Target>;

TEST(WakeOnLANRelay, TargetsAreTheBroadcastsThenAPrivateLastAddressOnPorts9And7) {
  const InterfaceIPv4Address lan{"192.168.1.20", "255.255.255.0"};
  struct Case {
    const char* name;
    std::vector<InterfaceIPv4Address> interfaces;
    std::optional<std::string> last;
    std::vector<std::string> hosts;
  };
  const Case cases[] = {
      {"one interface and a private target",
       {lan},
       "192.168.1.30",
       {"255.255.255.255", "192.168.1.255", "192.168.1.30"}},
      {"a public target is not sent to", {lan}, "8.8.8.8", {"255.255.255.255", "192.168.1.255"}},
      {"link-local target", {}, "169.254.4.4", {"255.255.255.255", "169.254.4.4"}},
      {"no repeats",
       {lan, {"192.168.1.21", "255.255.255.0"}, {"10.1.2.3", "255.0.0.0"}},
       "192.168.1.255",
       {"255.255.255.255", "192.168.1.255", "10.255.255.255"}},
      {"unparsable interfaces and target are left out",
       {{"192.168.1.300", "255.255.255.0"}, {"192.168.1.2", "mask"}},
       "10.0.0.300",
       {"255.255.255.255"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Targets expected;
    // The vectors are compared in order, so both ports of one host must come before the next host,
    // 9 ahead of 7.
    for (const auto& host : c.hosts) {
      expected.push_back({host, 9});
      expected.push_back({host, 7});
    }
    EXPECT_EQ(broadcastTargets(c.interfaces, c.last), expected);
  }
}

// A UDP socket on loopback that stands in for the machine to be woken. It binds to port 0, so the
// system picks a free port, and getsockname reads that port back for the test to use as a target.
class LoopbackReceiver {
 public:
  LoopbackReceiver() : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // getsockname reads this as the room available and overwrites it with the size used, so it
    // must be set before the call.
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackReceiver() { ::close(fd_); }
  std::uint16_t port() const { return port_; }
  // Every datagram waiting now.
  std::vector<std::vector<std::uint8_t>> received() {
    std::vector<std::vector<std::uint8_t>> datagrams;
    pollfd ready{fd_, POLLIN, 0};
    // The loop ends after 200 ms without a datagram, so a lost packet shows up as a short count
    // instead of a hang.
    while (::poll(&ready, 1, 200) == 1) {
      // One recv takes one datagram. The buffer has ample room and is then cut to the received
      // size, so a packet of the wrong length fails the comparison.
      std::vector<std::uint8_t> buffer(2048);
      const auto size = ::recv(fd_, buffer.data(), buffer.size(), 0);
      buffer.resize(static_cast<std::size_t>(size));
      datagrams.push_back(std::move(buffer));
    }
    return datagrams;
  }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

TEST(WakeOnLANRelay, EveryValidAddressGoesToEveryTargetInEveryRound) {
  LoopbackReceiver receiver;
  // One valid address, one usable target and three rounds make three datagrams. The text "bad",
  // the group address and the unparsable target add nothing to the count and do not stop the rest.
  const Targets targets{{"127.0.0.1", receiver.port()}, {"not an address", 9}};
  const int sent = sendMagicPackets({"aa-bb-cc-dd-ee-0f", "bad", "01:00:5e:00:00:01"}, targets,
                                    3, std::chrono::milliseconds(0));
  EXPECT_EQ(sent, 3);
  const auto datagrams = receiver.received();
  ASSERT_EQ(datagrams.size(), 3u);
  // A magic packet is six 0xFF bytes followed by the address 16 times: 6 + 16 * 6 = 102 bytes.
  std::vector<std::uint8_t> expected(6, 0xFF);
  for (int i = 0; i < 16; ++i) expected.insert(expected.end(), {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0x0f});
  for (const auto& datagram : datagrams) EXPECT_EQ(datagram, expected);
}

TEST(WakeOnLANRelay, NothingToSendCountsZero) {
  LoopbackReceiver receiver;
  // The result counts sends, so a list without a valid address and an empty target list both give
  // 0.
  EXPECT_EQ(sendMagicPackets({"bad"}, {{"127.0.0.1", receiver.port()}}, 3, {}), 0);
  EXPECT_EQ(sendMagicPackets({"aa:bb:cc:dd:ee:0f"}, {}, 3, {}), 0);
  // Rounds below one still send once; duplicates each send.
  EXPECT_EQ(sendMagicPackets({"aa:bb:cc:dd:ee:0f", "AA:BB:CC:DD:EE:0F"},
                             {{"127.0.0.1", receiver.port()}}, 0, {}),
            2);
}

}  // namespace
}  // namespace tovrane::WakeOnLAN
