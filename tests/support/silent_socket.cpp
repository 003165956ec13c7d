/*
 * Opens a loopback TCP connection from a chosen source address and afterwards only reads from it.
 * The factory returns an object only once the descriptor is connected, and the destructor closes
 * it.
 */
#include "support/silent_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tovrane::test {

std::unique_ptr<SilentSocket> SilentSocket::connect(std::uint16_t port, const char* source) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  // The source port stays 0, so the kernel picks a free one at bind.
  if (::inet_pton(AF_INET, source, &from.sin_addr) != 1 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
    ::close(fd);
    return nullptr;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<SilentSocket>(new SilentSocket(fd));
}

SilentSocket::~SilentSocket() { ::close(fd_); }

bool SilentSocket::waitClosed(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buffer[4096];
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // With 0 ms left the poll still runs without blocking, so an end that has already arrived is
    // seen.
    if (left.count() < 0) return false;
    pollfd readable{fd_, POLLIN, 0};
    if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t read = ::recv(fd_, buffer, sizeof buffer, 0);
    // recv gives 0 for an orderly end and an error for a reset; EINTR says nothing about the peer,
    // so the loop goes on.
    if (read == 0 || (read < 0 && errno != EINTR)) return true;
  }
}

}  // namespace tovrane::test
