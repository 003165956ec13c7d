// The window list and the focus probe against a real desktop: the X desktop on DISPLAY, with a
// window manager and the accessibility bus. Run through bench/desktop_windows.sh, which starts
// one when DISPLAY is unset; each benchmark starts the fixture windows it needs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "control/app_icon_cache.h"
#include "control/focus_context.h"
#include "control/remote_window.h"
#include "control/window_list.h"
#include "integration/windows/fixture_windows.h"
#include "percentile.h"
#include "platform/linux/atspi_focus_probe.h"
#include "platform/linux/ewmh_window_server.h"
#include "support/spawned_process.h"

namespace tovrane {
namespace {

using namespace std::chrono_literals;

const std::vector<PlacedDisplay> kDisplays = {{1, {0, 0, 1920, 1080}}};
constexpr int kApps = static_cast<int>(RemoteWindow::kMaxListed);

bool onDesktop(benchmark::State& state) {
  if (std::getenv("DISPLAY") != nullptr) return true;
  state.SkipWithError("needs an X desktop: run bench/desktop_windows.sh");
  return false;
}

// Forty applications, each a process of its own with one 300x200 window and an icon of its own
// colours in 32, 64 and 128 pixels, spread over the screen. Started once for the program.
bool fortyAppsWithIcons() {
  static const auto apps = [] {
    std::vector<std::unique_ptr<test::FixtureWindows>> started;
    for (int i = 0; i < kApps; ++i) {
      const int x = 20 + (i % 8) * 220, y = 20 + (i / 8) * 200;
      started.push_back(std::make_unique<test::FixtureWindows>(
          std::vector<std::string>{"App" + std::to_string(i + 1) + ":" + std::to_string(x) + "," +
                                   std::to_string(y) + ",300x200:icon"}));
      if (started.back()->ids().size() != 1) break;
    }
    return started;
  }();
  return apps.size() == static_cast<std::size_t>(kApps) && apps.back()->ids().size() == 1;
}

// The list as the phone gets it, short of the send: the windows and the message with its icons.
std::size_t listWindows(EwmhWindowServer& server, AppIconCache& icons, std::size_t* withIcon) {
  const auto windows =
      currentWindows(server, icons, kDisplays, static_cast<std::int32_t>(getpid()));
  benchmark::DoNotOptimize(RemoteWindow::listMessage(windows).dump());
  *withIcon = static_cast<std::size_t>(std::count_if(
      windows.begin(), windows.end(), [](const RemoteWindow& w) { return w.icon.has_value(); }));
  return windows.size();
}

// A repeated list: the icons come from the cache.
void BM_WindowListCached(benchmark::State& state) {
  if (!onDesktop(state)) return;
  if (!fortyAppsWithIcons()) return state.SkipWithError("the fixture windows did not appear");
  EwmhWindowServer server;
  AppIconCache icons(server);
  std::size_t listed = 0, withIcon = 0;
  listWindows(server, icons, &withIcon);
  for (auto _ : state) listed = listWindows(server, icons, &withIcon);
  state.counters["windows"] = static_cast<double>(listed);
  state.counters["icons"] = static_cast<double>(withIcon);
}
BENCHMARK(BM_WindowListCached)->Unit(benchmark::kMillisecond);

// The first list: every application's icon read, scaled and written as PNG.
void BM_WindowListFirst(benchmark::State& state) {
  if (!onDesktop(state)) return;
  if (!fortyAppsWithIcons()) return state.SkipWithError("the fixture windows did not appear");
  EwmhWindowServer server;
  std::size_t listed = 0, withIcon = 0;
  for (auto _ : state) {
    AppIconCache icons(server);
    listed = listWindows(server, icons, &withIcon);
  }
  state.counters["windows"] = static_cast<double>(listed);
  state.counters["icons"] = static_cast<double>(withIcon);
}
BENCHMARK(BM_WindowListFirst)->Unit(benchmark::kMillisecond);

// One probe of the focused field of the GTK fixture's entry, from the request to the finished
// message.
void BM_FocusProbe(benchmark::State& state) {
  if (!onDesktop(state)) return;
  test::SpawnedProcess fields(
      {"/usr/bin/python3", test::windowFixture("focus_fields_window.py"), "entry"});
  if (!fields.waitForLine("focused entry", 15s)) {
    return state.SkipWithError("the GTK window did not take the focus");
  }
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
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  state.counters["p50_ms"] = bench::percentile(millis, 0.5);
  state.counters["p99_ms"] = bench::percentile(millis, 0.99);
  state.counters["editable"] = editable ? 1 : 0;
  probe.stop();
}
BENCHMARK(BM_FocusProbe)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
}  // namespace tovrane
