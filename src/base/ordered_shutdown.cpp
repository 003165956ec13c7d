/*
 * Runs the quit's steps one after another on the thread that calls run(), timing each with the
 * injected clock. The time stop uses is taken from what join is offered, and a step that overran
 * is reported only after it returns, since nothing here interrupts it.
 */
#include "base/ordered_shutdown.h"

#include <cstdio>
#include <utility>

#include "base/clock.h"

namespace tovrane {

OrderedShutdown::OrderedShutdown(Clock& clock, OverrunReport report)
    : clock_(clock), report_(std::move(report)) {
  if (!report_) {
    report_ = [](std::string_view name, std::chrono::nanoseconds took) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
      std::fprintf(stderr, "tovrane: quitting: %.*s took %lld ms\n",
                   static_cast<int>(name.size()), name.data(), static_cast<long long>(ms));
    };
  }
}

void OrderedShutdown::add(std::string name, std::function<void()> stop, Join join) {
  steps_.push_back({std::move(name), std::move(stop), std::move(join)});
}

void OrderedShutdown::run() {
  // Set before the first step, so a step that calls run() again returns at once.
  if (std::exchange(ran_, true)) return;
  for (const Step& step : steps_) {
    const auto started = clock_.uptime();
    if (step.stop) step.stop();
    if (step.join) {
      const auto used = clock_.uptime() - started;
      // A stop of 300 ms leaves join 700 ms; one of 1.2 s leaves zero, not a negative limit.
      step.join(used < kStepLimit ? std::chrono::nanoseconds(kStepLimit) - used
                                  : std::chrono::nanoseconds::zero());
    }
    const auto took = clock_.uptime() - started;
    if (took > kStepLimit) report_(step.name, took);
  }
}

}  // namespace tovrane
