/*
 * Measures one round trip at a time: the thread sends a move, waits for the matching cursor reply,
 * notes the time and pauses. A failure sets lost_ and ends the thread.
 */
#include "support/pointer_mover.h"

#include <utility>

namespace tovrane::test {

namespace {
constexpr auto kReplyTimeout = std::chrono::seconds(10);
}

PointerMover::PointerMover(std::unique_ptr<TestPhone> phone, std::chrono::milliseconds pause)
    : phone_(std::move(phone)), pause_(pause), thread_([this] { run(); }) {}

PointerMover::~PointerMover() { stop(); }

bool PointerMover::stop() {
  running_ = false;
  // Joined before lost_ is read, so the last round trip counts too. A repeated call skips the join
  // and gives the same answer.
  if (thread_.joinable()) thread_.join();
  return !lost_;
}

std::vector<PointerMover::Clock::duration> PointerMover::takeRoundTrips() {
  const std::lock_guard lock(mutex_);
  return std::exchange(roundTrips_, {});
}

void PointerMover::run() {
  for (int sequence = 1; running_; ++sequence) {
    const auto sent = Clock::now();
    // Odd sequences move by -1 and even ones by 1, so the pointer does not drift.
    if (!phone_->sendCommand({{"type", "move"},
                              {"dx", sequence % 2 == 0 ? 1 : -1},
                              {"dy", 0},
                              {"cursorSequence", sequence}})) {
      lost_ = true;
      return;
    }
    for (;;) {
      const auto reply = phone_->waitForType("cursor", kReplyTimeout);
      if (!reply) {
        lost_ = true;
        return;
      }
      // Replies with another sequence are skipped.
      if (reply->value("cursorSequence", 0) == sequence) break;
    }
    {
      const std::lock_guard lock(mutex_);
      roundTrips_.push_back(Clock::now() - sent);
    }
    std::this_thread::sleep_for(pause_);
  }
}

}  // namespace tovrane::test
