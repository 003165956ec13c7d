/*
 * Sends one UDP datagram over IPv4 and waits for one reply, and separately finds the local address
 * the system would use toward a target. The exchange registers its socket with the stop before it
 * sends, so a request from another thread can wake the blocked receive. Each failure ends in
 * nullopt with no reason given, so callers can't tell a time-out from a stop.
 */
#include "reach/datagram_exchange.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <memory>

#include "base/file_descriptor.h"
#include "reach/exchange_stop.h"
#include "reach/ip_address.h"

namespace tovrane {

namespace {

constexpr std::size_t kReceiveBuffer = 2048;

struct AddressListFree {
  void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

// Splits the seconds for SO_RCVTIMEO: 2.5 becomes 2 s and 500,000 µs. Anything below one
// microsecond becomes zero, which the socket option takes as no time limit.
timeval receiveTimeout(double seconds) {
  double whole = 0;
  const double fraction = std::modf(seconds, &whole);
  return timeval{.tv_sec = static_cast<time_t>(whole),
                 .tv_usec = static_cast<suseconds_t>(fraction * 1'000'000)};
}

// Registers the socket with the stop for the length of one wait.
class WatchedWait {
 public:
  WatchedWait(ExchangeStop* stop, int socket) : stop_(stop) {
    allowed_ = !stop_ || stop_->watch(socket);
  }
  ~WatchedWait() {
    // A refused watch stored no socket, so there is nothing to take back.
    if (stop_ && allowed_) stop_->unwatch();
  }
  WatchedWait(const WatchedWait&) = delete;
  WatchedWait& operator=(const WatchedWait&) = delete;
  bool allowed() const { return allowed_; }

 private:
  ExchangeStop* stop_;
  bool allowed_ = false;
};

}  // namespace

std::optional<DatagramReply> udpExchange(const std::string& host, std::uint16_t port,
                                         std::span<const std::uint8_t> payload,
                                         double timeoutSeconds, ExchangeStop* stop) {
  if (stop && stop->requested()) return std::nullopt;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) {
    return std::nullopt;
  }
  // found->ai_addr points into this list, so the list has to live until the datagram is sent.
  const std::unique_ptr<addrinfo, AddressListFree> results(found);
  FileDescriptor socket(
      ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol));
  if (socket.get() < 0) return std::nullopt;
  const timeval timeout = receiveTimeout(timeoutSeconds);
  ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  // Declared after the socket so that it is destroyed first: unwatch then runs while the
  // descriptor is still open, and a late request cannot shut down a number the system has reused.
  const WatchedWait wait(stop, socket.get());
  // Catches a stop that came after the check at the top, for instance during the name look-up.
  if (!wait.allowed()) return std::nullopt;
  const ssize_t sent =
      ::sendto(socket.get(), payload.data(), payload.size(), 0, found->ai_addr, found->ai_addrlen);
  if (sent < 0 || static_cast<std::size_t>(sent) != payload.size()) return std::nullopt;
  std::vector<std::uint8_t> buffer(kReceiveBuffer);
  sockaddr_storage from{};
  socklen_t fromLength = sizeof from;
  const ssize_t received = ::recvfrom(socket.get(), buffer.data(), buffer.size(), 0,
                                      reinterpret_cast<sockaddr*>(&from), &fromLength);
  // A time-out or error gives -1 and the stop's shutdown gives 0; an empty datagram also gives 0
  // and so counts as no reply.
  if (received <= 0) return std::nullopt;
  buffer.resize(static_cast<std::size_t>(received));
  char sender[NI_MAXHOST] = {};
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&from), fromLength, sender, sizeof sender, nullptr,
                    0, NI_NUMERICHOST) != 0) {
    sender[0] = '\0';
  }
  return DatagramReply{std::move(buffer), sender};
}

std::optional<std::string> localIPv4Toward(const std::string& address) {
  const auto bytes = parseIPv4Address(address);
  if (!bytes) return std::nullopt;
  FileDescriptor socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) return std::nullopt;
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(9);
  // The parsed bytes are already in network order, so they are copied as they are.
  std::copy(bytes->begin(), bytes->end(), reinterpret_cast<std::uint8_t*>(&target.sin_addr));
  // Connecting a datagram socket sends nothing, but makes the system pick a route and with it the
  // source address that getsockname reads below.
  if (::connect(socket.get(), reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
    return std::nullopt;
  }
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    return std::nullopt;
  }
  IPv4Bytes localBytes{};
  std::copy_n(reinterpret_cast<const std::uint8_t*>(&local.sin_addr), 4, localBytes.begin());
  return addressText(localBytes);
}

}  // namespace tovrane
