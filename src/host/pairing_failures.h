#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace tovrane {

// The failed pairing attempts of the whole host, of both kinds (a wrong legacy code, a failed
// code-pairing proof): while kLimit of them lie within kWindow, no new attempt is taken. Times
// are on the continuous clock, so that setting the wall clock back cannot hold pairing shut and
// setting it forward cannot forget failures early. Host queue only.
class PairingFailures {
 public:
  static constexpr std::chrono::seconds kWindow{300};
  static constexpr std::size_t kLimit = 10;

  // Forgets the failures older than kWindow, then tells whether kLimit or more remain.
  bool isBlocked(std::chrono::nanoseconds now);
  void record(std::chrono::nanoseconds now);
  std::size_t count() const { return times_.size(); }

 private:
  // Oldest first.
  std::deque<std::chrono::nanoseconds> times_;
};

}  // namespace tovrane
