#pragma once

#include <cstdint>

namespace tovrane::test {

// A TCP socket listening on 127.0.0.1 at a port the kernel chose. fd is -1 when any step failed.
struct LoopbackListener {
  int fd = -1;
  std::uint16_t port = 0;
};

LoopbackListener listenOnLoopback(int backlog);
// The same socket bound but not listening, so that connecting to its port is refused.
LoopbackListener bindOnLoopback();

}  // namespace tovrane::test
