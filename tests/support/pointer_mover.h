#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "support/test_phone.h"

namespace tovrane::test {

// A phone that moves the pointer by a pixel every `pause` on a thread of its own and times each
// "move" until the "cursor" reply with its sequence: the round trip through the program's main
// queue that every phone's pointer takes.
class PointerMover {
 public:
  using Clock = std::chrono::steady_clock;

  explicit PointerMover(std::unique_ptr<TestPhone> phone,
                        std::chrono::milliseconds pause = std::chrono::milliseconds(20));
  ~PointerMover();
  PointerMover(const PointerMover&) = delete;
  PointerMover& operator=(const PointerMover&) = delete;

  // Stops moving; false when a reply did not come within 10 s, or the connection failed.
  bool stop();
  // The round trips so far, in order; clears them, so phases can be told apart.
  std::vector<Clock::duration> takeRoundTrips();

 private:
  void run();

  std::unique_ptr<TestPhone> phone_;
  const std::chrono::milliseconds pause_;
  std::atomic<bool> running_{true};
  std::atomic<bool> lost_{false};
  std::mutex mutex_;
  std::vector<Clock::duration> roundTrips_;
  std::thread thread_;
};

}  // namespace tovrane::test
