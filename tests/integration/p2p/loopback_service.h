// A loopback TCP listener that serves its connections one after another on a thread of its own,
// as the bridge's far end in the P2P tests and benches.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <thread>

#include "support/loopback_listener.h"

namespace tovrane::test {

class LoopbackService {
 public:
  // `serve` gets each accepted connection and closes nothing.
  explicit LoopbackService(std::function<void(int connection)> serve) : serve_(std::move(serve)) {
    const auto listener = listenOnLoopback(4);
    fd_ = listener.fd;
    port_ = listener.port;
    thread_ = std::thread([this] {
      for (int connection; (connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
        serve_(connection);
        ::close(connection);
      }
    });
  }
  ~LoopbackService() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  LoopbackService(const LoopbackService&) = delete;
  LoopbackService& operator=(const LoopbackService&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  const std::function<void(int connection)> serve_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace tovrane::test
