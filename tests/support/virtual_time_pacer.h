#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "base/manual_queue.h"

namespace tovrane::test {

// Moves virtual time on at the pace of real time on a thread of its own, so the tasks on its
// queues (the host's main queue, in benchmarks over loopback TLS) run as a real loop would run
// them, within one period.
class VirtualTimePacer {
 public:
  explicit VirtualTimePacer(VirtualTime& time,
                            std::chrono::microseconds period = std::chrono::microseconds(100))
      : thread_([this, &time, period] {
          auto last = std::chrono::steady_clock::now();
          while (!stop_) {
            std::this_thread::sleep_for(period);
            const auto now = std::chrono::steady_clock::now();
            time.advance(now - last);
            last = now;
          }
        }) {}
  ~VirtualTimePacer() {
    stop_ = true;
    thread_.join();
  }
  VirtualTimePacer(const VirtualTimePacer&) = delete;
  VirtualTimePacer& operator=(const VirtualTimePacer&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace tovrane::test
