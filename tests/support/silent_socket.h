#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace tovrane::test {

// A TCP connection to a loopback port that never sends a byte: what a flood of idle sockets
// looks like to a listener.
class SilentSocket {
 public:
  // Connected from the loopback address `source`, or null when the connection was refused.
  static std::unique_ptr<SilentSocket> connect(std::uint16_t port,
                                               const char* source = "127.0.0.1");
  ~SilentSocket();
  SilentSocket(const SilentSocket&) = delete;
  SilentSocket& operator=(const SilentSocket&) = delete;

  // Whether the other side closed or reset the connection within the time-out (bytes it sent
  // before are read and dropped).
  bool waitClosed(std::chrono::milliseconds timeout);

 private:
  explicit SilentSocket(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace tovrane::test
