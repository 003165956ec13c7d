// The window list and the focus probe against a real desktop. Run by hand under an X desktop with
// the accessibility bus (scripts/test-services), after starting the fixtures, e.g.:
//   /usr/bin/python3 tests/integration/windows/focus_fields_window.py entry &
//   /usr/bin/python3 tests/integration/windows/x_windows.py W1:10,10,300x200 ... W40:... &
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "control/app_icon_cache.h"
#include "control/focus_context.h"
#include "control/window_list.h"
#include "platform/linux/atspi_focus_probe.h"
#include "platform/linux/ewmh_window_server.h"

namespace tovrane {
namespace {

const std::vector<PlacedDisplay> kDisplays = {{1, {0, 0, 1920, 1080}}};

// A repeated list: icons come from the cache.
void BM_WindowListCached(benchmark::State& state) {
  EwmhWindowServer server;
  AppIconCache icons(server);
  std::size_t listed = 0;
  for (auto _ : state) {
    listed = currentWindows(server, icons, kDisplays, static_cast<std::int32_t>(getpid())).size();
  }
  state.counters["windows"] = static_cast<double>(listed);
}
BENCHMARK(BM_WindowListCached)->Unit(benchmark::kMillisecond);

// The first list: every application's icon scaled and written as PNG.
void BM_WindowListFirst(benchmark::State& state) {
  EwmhWindowServer server;
  for (auto _ : state) {
    AppIconCache icons(server);
    benchmark::DoNotOptimize(
        currentWindows(server, icons, kDisplays, static_cast<std::int32_t>(getpid())));
  }
}
BENCHMARK(BM_WindowListFirst)->Unit(benchmark::kMillisecond);

// One probe of the focused field, from the request to the finished message.
void BM_FocusProbe(benchmark::State& state) {
  AtspiFocusProbe probe;
  std::mutex mutex;
  std::condition_variable done;
  bool editable = false;
  std::vector<double> millis;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    bool finished = false;
    probe.run({}, [&](FocusedElement* element, std::optional<std::string> appID) {
      const auto message = FocusContext::snapshot(element, appID, kDisplays[0].bounds);
      std::lock_guard lock(mutex);
      editable = message["editable"].get<bool>();
      finished = true;
      done.notify_one();
    });
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return finished; });
    millis.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(millis.begin(), millis.end());
  state.counters["p50_ms"] = millis[millis.size() / 2];
  state.counters["p99_ms"] = millis[millis.size() * 99 / 100];
  state.counters["editable"] = editable ? 1 : 0;
  probe.stop();
}
BENCHMARK(BM_FocusProbe)->Unit(benchmark::kMillisecond)->Repetitions(1)->Iterations(200);

}  // namespace
}  // namespace tovrane
