#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/notices/host_event.h"

namespace tovrane {

class Clock;

// The host's short in-memory log of notable events, read by the phone's "diagnostics" request.
// Each caller chooses how long a repetition of the same text stays out of the log, so a condition
// that recurs many times a second leaves one entry per window. Safe to use from any thread.
class HostEventLog {
 public:
  static constexpr std::size_t kCapacity = 40;
  // lastByText_ is pruned only above this many texts, and then keeps the recent ones.
  static constexpr std::size_t kPruneAbove = 80;
  static constexpr std::chrono::seconds kPruneAge{120};

  explicit HostEventLog(const Clock& clock);

  // Records the text (normalised by HostEvent::clip) unless it is empty or the same text was
  // accepted less than `window` ago; a window of zero or less never suppresses. A suppressed
  // call changes nothing, so the window runs from the last accepted recording.
  void record(std::string_view text, std::chrono::nanoseconds window);

  // The newest events, oldest first.
  std::vector<HostEvent> events() const;

 private:
  const Clock& clock_;
  mutable std::mutex mutex_;
  std::deque<HostEvent> events_;
  // Suppression runs on the monotonic clock, so setting the wall clock back cannot silence the
  // log; only the stored time of an event is wall time.
  std::unordered_map<std::string, std::chrono::nanoseconds> lastByText_;
};

}  // namespace tovrane
