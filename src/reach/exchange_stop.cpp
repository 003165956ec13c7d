#include "reach/exchange_stop.h"

#include <sys/socket.h>

namespace tovrane {

void ExchangeStop::request() {
  std::lock_guard lock(mutex_);
  requested_ = true;
  // Shutting the read side wakes a blocked recvfrom, also on an unconnected datagram socket.
  if (watched_ >= 0) ::shutdown(watched_, SHUT_RD);
}

bool ExchangeStop::watch(int socket) {
  std::lock_guard lock(mutex_);
  if (requested_) return false;
  watched_ = socket;
  return true;
}

void ExchangeStop::unwatch() {
  std::lock_guard lock(mutex_);
  watched_ = -1;
}

}  // namespace tovrane
