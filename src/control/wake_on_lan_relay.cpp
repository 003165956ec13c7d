/*
 * Wakes a sleeping machine by sending UDP magic packets and then starting a TCP connection to its
 * last address. relay first has broadcastTargets turn the interfaces and that address into a host
 * and port list, and sendMagicPackets walks this list once per round over a single socket. The
 * knock comes after the last round, so its wait does not delay a packet. Texts that do not parse
 * as addresses are skipped rather than reported, and socket failures show only as a lower count.
 * No state is kept between calls.
 */
#include "control/wake_on_lan_relay.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <thread>

#include "base/file_descriptor.h"
#include "control/wake_on_lan_info.h"
#include "reach/address_class.h"
#include "reach/ip_address.h"

namespace tovrane::WakeOnLAN {

namespace {

constexpr std::uint16_t kDiscardPort = 9;
constexpr std::uint16_t kEchoPort = 7;
constexpr std::size_t kPacketSize = 102;

using MagicPacket = std::array<std::uint8_t, kPacketSize>;

// The layout fills the array exactly: 6 bytes of 0xFF, then the 6-byte MAC 16 times, 6 + 16 * 6 =
// 102. The array starts uninitialised, so both steps are needed to set every byte.
MagicPacket magicPacket(const MACBytes& mac) {
  MagicPacket packet;
  std::fill_n(packet.begin(), 6, 0xFF);
  for (std::size_t repeat = 0; repeat < 16; ++repeat) {
    std::copy(mac.begin(), mac.end(), packet.begin() + 6 + repeat * 6);
  }
  return packet;
}

std::optional<sockaddr_in> socketAddress(const std::string& host, std::uint16_t port) {
  const auto bytes = parseIPv4Address(host);
  if (!bytes) return std::nullopt;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  // The parsed bytes are already in written order, which is network order, so they are copied as
  // they stand; the port is a host integer and needs htons.
  std::copy(bytes->begin(), bytes->end(), reinterpret_cast<std::uint8_t*>(&address.sin_addr));
  return address;
}

std::string dotted(const IPv4Bytes& bytes) {
  return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
         std::to_string(bytes[2]) + "." + std::to_string(bytes[3]);
}

}  // namespace

std::vector<Target> broadcastTargets(const std::vector<InterfaceIPv4Address>& interfaces,
                                     const std::optional<std::string>& lastIPv4) {
  std::vector<std::string> hosts{"255.255.255.255"};
  const auto add = [&](const std::string& host) {
    // A linear search instead of a set keeps the order of insertion, which is also the sending
    // order.
    if (std::find(hosts.begin(), hosts.end(), host) == hosts.end()) hosts.push_back(host);
  };
  for (const auto& interface : interfaces) {
    const auto address = parseIPv4Address(interface.address);
    const auto netmask = parseIPv4Address(interface.netmask);
    if (!address || !netmask) continue;
    IPv4Bytes broadcast;
    for (std::size_t i = 0; i < 4; ++i) {
      broadcast[i] = static_cast<std::uint8_t>((*address)[i] | ~(*netmask)[i]);
    }
    add(dotted(broadcast));
  }
  if (lastIPv4) {
    const auto kind = classifyAddress(*lastIPv4);
    // The parse check matters besides the class, because the sending socket is IPv4 and could not
    // use a private address of another family.
    if (parseIPv4Address(*lastIPv4) &&
        (kind == AddressClass::privateUse || kind == AddressClass::linkLocal)) {
      add(*lastIPv4);
    }
  }
  std::vector<Target> targets;
  for (const auto& host : hosts) {
    targets.push_back({host, kDiscardPort});
    targets.push_back({host, kEchoPort});
  }
  return targets;
}

int sendMagicPackets(const std::vector<std::string>& addresses, const std::vector<Target>& targets,
                     int rounds, std::chrono::milliseconds pause) {
  std::vector<MagicPacket> packets;
  for (const auto& text : addresses) {
    if (const auto mac = parseMAC(text)) packets.push_back(magicPacket(*mac));
  }
  if (packets.empty() || targets.empty()) return 0;
  FileDescriptor socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  const int on = 1;
  // Without SO_BROADCAST the system refuses datagrams to broadcast addresses, so a failure here
  // ends the call with nothing sent.
  if (socket.get() < 0 ||
      ::setsockopt(socket.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
    return 0;
  }
  int sent = 0;
  const int total = std::max(rounds, 1);
  for (int round = 0; round < total; ++round) {
    for (const auto& target : targets) {
      const auto address = socketAddress(target.host, target.port);
      if (!address) continue;
      for (const auto& packet : packets) {
        const auto written =
            ::sendto(socket.get(), packet.data(), packet.size(), 0,
                     reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
        if (written == static_cast<ssize_t>(packet.size())) ++sent;
      }
    }
    // No pause follows the last round: three rounds with 250 ms between them block for 500 ms, not
    // 750.
    if (round + 1 < total) std::this_thread::sleep_for(pause);
  }
  return sent;
}

void knock(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout) {
  FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  const auto address = socketAddress(host, port);
  if (socket.get() < 0 || !address) return;
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
    return;
  }
  // The socket is non-blocking, so a connection under way reports EINPROGRESS; any other error
  // means the attempt is already over and there is nothing to wait for.
  if (errno != EINPROGRESS) return;
  // Waiting keeps the socket in scope while the handshake runs; poll returns early once the
  // connection is settled either way.
  pollfd writable{socket.get(), POLLOUT, 0};
  ::poll(&writable, 1, static_cast<int>(timeout.count()));
}

int relay(const std::vector<std::string>& addresses, const std::optional<std::string>& lastIPv4,
          const std::vector<InterfaceIPv4Address>& interfaces) {
  const int sent = sendMagicPackets(addresses, broadcastTargets(interfaces, lastIPv4), kRounds,
                                    kRoundPause);
  if (lastIPv4) knock(*lastIPv4, kKnockPort, kKnockTimeout);
  return sent;
}

}  // namespace tovrane::WakeOnLAN
