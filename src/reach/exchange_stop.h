#pragma once

#include <atomic>
#include <mutex>

namespace tovrane {

// Ends the router exchanges of a running probe from another thread: a datagram wait wakes at
// once, an HTTP transfer stops at its next check, and no new exchange starts.
class ExchangeStop {
 public:
  ExchangeStop() = default;
  ExchangeStop(const ExchangeStop&) = delete;
  ExchangeStop& operator=(const ExchangeStop&) = delete;

  void request();
  bool requested() const { return requested_.load(); }

  // The datagram socket a wait is about to block on; false when a stop was already requested.
  // Every successful watch is followed by unwatch before the socket is closed.
  bool watch(int socket);
  void unwatch();

 private:
  std::atomic<bool> requested_{false};
  std::mutex mutex_;
  int watched_ = -1;
};

}  // namespace tovrane
