/*
 * Opens a TCP socket on the loopback address and reports the port it got, either just bound or
 * also listening. The caller owns the returned descriptor and closes it.
 */
#include "support/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tovrane::test {

LoopbackListener bindOnLoopback() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  // The port stays zero, which makes bind pick a free one; getsockname then writes that port back
  // into the same structure.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return {};
  }
  return {fd, ntohs(address.sin_port)};
}

LoopbackListener listenOnLoopback(int backlog) {
  const LoopbackListener bound = bindOnLoopback();
  if (bound.fd < 0) return {};
  if (::listen(bound.fd, backlog) != 0) {
    ::close(bound.fd);
    return {};
  }
  return bound;
}

}  // namespace tovrane::test
