// "screenDisplay" in the real program: a watching phone switches between the two displays of a
// split private X screen (see split_screen.h), and the time from sending the command until its
// "screenDisplays" list naming the new display arrives (p50, p99). Each switch restarts the
// capture and resets the video pipeline, and the pointer moves onto the display it leaves for.
// Run through bench/desktop_windows.sh, or by hand under the lock of port 47475:
//   flock /tmp/tovrane-47475.lock build/default/bench/display_switch_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "percentile.h"
#include "platform/linux/file_secret_store.h"
#include "support/greeted_phone.h"
#include "support/private_x_server.h"
#include "support/running_app.h"
#include "support/seeded_device.h"
#include "support/test_dirs.h"
#include "support/test_phone.h"

// Last: Xlib's macros would break the headers above.
#include "integration/windows/split_screen.h"

namespace tovrane::bench {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr int kSwitches = 200;
// Between switches, as a person would leave them: the capture has restarted by then.
constexpr auto kPause = 100ms;

// Reads (and drops) what the program sends for a while, video frames among it.
void drain(test::TestPhone& phone, std::chrono::milliseconds period) {
  const auto end = SteadyClock::now() + period;
  while (SteadyClock::now() < end) phone.readMessage(5ms);
}

// The next display list that selects the display; none within the time-out.
std::optional<nlohmann::json> listSelecting(test::TestPhone& phone, std::uint32_t display) {
  while (auto list = phone.waitForType("screenDisplays", 5s)) {
    if ((*list)["selected"] == display) return list;
  }
  return std::nullopt;
}

void BM_ScreenDisplayToDisplayList(benchmark::State& state) {
  test::PrivateXServer server("2560x800x24");
  test::SplitScreen split(server.name());
  if (!split.open()) return state.SkipWithError("cannot split the private X screen");

  test::TempDir home;
  FileSecretStore secrets(test::appSecretsFolder(home.path()));
  const auto device = test::seedPairedDevice(secrets);
  // Nothing leaves the machine: no P2P route, no STUN servers.
  test::writeAppSettings(home.path(),
                         {{"p2pEnabled", false}, {"stunServers", nlohmann::json::array()}});
  test::RunningApp app(home.path(),
                       {{"DISPLAY", server.name()}, {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}});
  if (!app.waitUntilListening()) return state.SkipWithError("the program did not listen");
  auto phone = test::greetedPhone(test::kAppPort, device);
  if (!phone) return state.SkipWithError("no session");
  if (!phone->sendCommand({{"type", "screenStart"}, {"video", {"h264"}}})) {
    return state.SkipWithError("screenStart was not sent");
  }
  const auto first = phone->waitForType("screenDisplays", 10s);
  if (!first || (*first)["displays"].size() != 2) {
    return state.SkipWithError("the program does not list the two displays");
  }
  drain(*phone, 1s);

  std::vector<double> millis;
  for (auto _ : state) {
    for (int i = 0; i < kSwitches; ++i) {
      const std::uint32_t target = i % 2 == 0 ? split.right : split.left;
      const std::string line = phone->commandLine({{"type", "screenDisplay"}, {"id", target}});
      const auto start = SteadyClock::now();
      if (!phone->sendLine(line) || !listSelecting(*phone, target)) {
        return state.SkipWithError("no display list selecting the display");
      }
      millis.push_back(
          std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count());
      drain(*phone, kPause);
    }
  }
  state.counters["switches"] = static_cast<double>(millis.size());
  state.counters["p50_ms"] = percentile(millis, 0.5);
  state.counters["p99_ms"] = percentile(millis, 0.99);
  state.counters["max_ms"] = percentile(millis, 1.0);
  phone->close();
  app.stop();
}
BENCHMARK(BM_ScreenDisplayToDisplayList)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace tovrane::bench
