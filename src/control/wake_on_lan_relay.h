#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/network_interfaces.h"

namespace tovrane::WakeOnLAN {

// Where a magic packet goes: an IPv4 address and a UDP port.
struct Target {
  std::string host;
  std::uint16_t port = 0;

  bool operator==(const Target&) const = default;
};

// The relay's timing: three rounds a quarter second apart, then a knock of at most 1.5 s.
inline constexpr int kRounds = 3;
inline constexpr std::chrono::milliseconds kRoundPause{250};
inline constexpr std::chrono::milliseconds kKnockTimeout{1500};
inline constexpr std::uint16_t kKnockPort = 47475;

// The limited broadcast, each interface's directed broadcast, then the target's last address when
// it is private or link-local; each on the discard port 9, then the echo port 7. No repeats.
std::vector<Target> broadcastTargets(const std::vector<InterfaceIPv4Address>& interfaces,
                                     const std::optional<std::string>& lastIPv4);

// The magic packets of the valid addresses, sent to every target, `rounds` times (at least once)
// with `pause` between rounds; blocks for the pauses. Returns the datagrams sent whole. A target
// the system cannot send to (255.255.255.255 without a route) counts nothing.
int sendMagicPackets(const std::vector<std::string>& addresses, const std::vector<Target>& targets,
                     int rounds, std::chrono::milliseconds pause);

// A TCP connection attempt to host:port, given up after `timeout`, to nudge a computer that
// wakes on traffic to it. The outcome is not looked at.
void knock(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout);

// The whole relay of a "wakeMac": packets through the given interfaces, then the knock when
// the target's address is known. Returns the datagrams sent; blocks about half a second, plus
// the knock.
int relay(const std::vector<std::string>& addresses, const std::optional<std::string>& lastIPv4,
          const std::vector<InterfaceIPv4Address>& interfaces);

}  // namespace tovrane::WakeOnLAN
