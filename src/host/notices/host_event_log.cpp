/*
 * Keeps a bounded list of recent events and drops repetitions, comparing texts after clipping; one
 * mutex guards both the list and the times of last acceptance.
 */
#include "host/notices/host_event_log.h"

#include "base/clock.h"

namespace tovrane {

HostEventLog::HostEventLog(const Clock& clock) : clock_(clock) {}

void HostEventLog::record(std::string_view text, std::chrono::nanoseconds window) {
  std::string normalised = HostEvent::clip(text, HostEvent::kTextLimit);
  if (normalised.empty()) return;

  std::lock_guard lock(mutex_);
  const std::chrono::nanoseconds now = clock_.uptime();
  const auto last = lastByText_.find(normalised);
  // With a 10 s window and an acceptance at 100 s, a repeat at 105 s is dropped and one at 110 s
  // is recorded.
  if (window.count() > 0 && last != lastByText_.end() && now - last->second < window) return;

  if (last != lastByText_.end()) {
    last->second = now;
  } else {
    lastByText_.emplace(normalised, now);
  }
  if (lastByText_.size() > kPruneAbove) {
    // The text just accepted has age zero, so it survives the pruning.
    std::erase_if(lastByText_, [&](const auto& entry) { return now - entry.second >= kPruneAge; });
  }

  const auto wallSeconds =
      std::chrono::duration_cast<std::chrono::seconds>(clock_.wallNow().time_since_epoch());
  events_.push_back(HostEvent{wallSeconds.count(), std::move(normalised)});
  if (events_.size() > kCapacity) events_.pop_front();
}

std::vector<HostEvent> HostEventLog::events() const {
  std::lock_guard lock(mutex_);
  return {events_.begin(), events_.end()};
}

}  // namespace tovrane
