#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrane {

class Clock;

// The program's quit in one fixed order. Each step stops one part (the host's service, a thread,
// a queue, the host itself) and waits for it before the next step begins, so no part ever runs
// work on an object that an earlier step destroyed. A thread or queue added to the program gets
// a step here: stop (take no new work), then join (finish what it had), within kStepLimit.
class OrderedShutdown {
 public:
  static constexpr std::chrono::seconds kStepLimit{1};
  // join gets the time it may still take; a part that cannot finish by then drops what is left.
  using Join = std::function<void(std::chrono::nanoseconds limit)>;
  // Told about a step that took longer than kStepLimit: its name and how long it took.
  using OverrunReport = std::function<void(std::string_view name, std::chrono::nanoseconds took)>;

  // Overruns go to stderr unless a report is given.
  explicit OrderedShutdown(Clock& clock, OverrunReport report = {});
  OrderedShutdown(const OrderedShutdown&) = delete;
  OrderedShutdown& operator=(const OrderedShutdown&) = delete;

  // Appends a step. stop may be empty for a part that only needs joining, and join for one that
  // is done once stopped.
  void add(std::string name, std::function<void()> stop, Join join = {});
  // Runs every step once, in the order they were added; later calls do nothing.
  void run();

 private:
  struct Step {
    std::string name;
    std::function<void()> stop;
    Join join;
  };

  Clock& clock_;
  OverrunReport report_;
  std::vector<Step> steps_;
  bool ran_ = false;
};

}  // namespace tovrane
