#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tovrane {

class ExchangeStop;

struct DatagramReply {
  std::vector<std::uint8_t> bytes;
  // The sender's numeric address; empty when it cannot be written.
  std::string sender;
  bool operator==(const DatagramReply&) const = default;
};

// One datagram to the host's first IPv4 address and at most one reply of up to 2,048 bytes,
// waited for once, at most `timeoutSeconds` (plus the name look-up). No retransmission; the
// socket is never bound or connected. A stop ends the wait at once.
std::optional<DatagramReply> udpExchange(const std::string& host, std::uint16_t port,
                                         std::span<const std::uint8_t> payload,
                                         double timeoutSeconds, ExchangeStop* stop = nullptr);

// The local IPv4 address the system would send from to reach the literal; nothing is sent.
std::optional<std::string> localIPv4Toward(const std::string& address);

}  // namespace tovrane
