// The live screen from grab to wire. The real program streams a 1080p animation (ffplay) on this
// X desktop to loopback phones that acknowledge every frame; the capture and encode stages are
// measured in this process on the same animation. Run by hand under the 47475 lock on a desktop of
// scripts/test-services (start_x_desktop: 1920 × 1080), e.g.
//   DISPLAY=:90 flock /tmp/tovrane-47475.lock ./screen_stream_bench
// and with `taskset -c 0,1` for two cores. Figures: grab → phone read p50/p95 ms and frames a
// second; grab → converted picture and picture → encoded frame p50/p95 ms; resident memory of
// the program idle and while 1, 4 and 16 phones watch.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "platform/linux/file_secret_store.h"
#include "platform/linux/x11_screen_capture_source.h"
#include "stream/software_screen_video_encoder.h"
#include "support/running_app.h"
#include "support/seeded_device.h"
#include "support/spawned_process.h"
#include "support/test_dirs.h"
#include "support/video_watcher.h"

namespace tovrane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
constexpr auto kWarmUp = 2s;
constexpr auto kMeasured = 10s;

std::chrono::nanoseconds monotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

void reportPercentiles(benchmark::State& state, const std::string& name,
                       std::vector<double> milliseconds) {
  if (milliseconds.empty()) return;
  std::sort(milliseconds.begin(), milliseconds.end());
  state.counters[name + "_p50_ms"] = milliseconds[milliseconds.size() / 2];
  state.counters[name + "_p95_ms"] = milliseconds[milliseconds.size() * 95 / 100];
}

// A full-screen 1080p animation at 60 frames a second, as a video player would draw it.
std::unique_ptr<test::SpawnedProcess> animation() {
  return std::make_unique<test::SpawnedProcess>(
      std::vector<std::string>{"/usr/bin/ffplay", "-v", "error", "-f", "lavfi", "-i",
                               "testsrc2=s=1920x1080:r=60", "-an", "-noborder", "-left", "0",
                               "-top", "0"},
      std::map<std::string, std::string>{{"SDL_AUDIODRIVER", "dummy"}});
}

// The real program with a paired phone and settings that keep it on this machine.
struct Program {
  test::TempDir home;
  test::SeededDevice device;
  std::unique_ptr<test::RunningApp> app;

  Program() {
    FileSecretStore secrets(test::appSecretsFolder(home.path()));
    device = test::seedPairedDevice(secrets);
    // Nothing leaves the machine: no P2P route, no STUN servers.
    test::writeAppSettings(home.path(),
                           {{"p2pEnabled", false}, {"stunServers", nlohmann::json::array()}});
    app = std::make_unique<test::RunningApp>(
        home.path(), std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", "disabled:"}});
  }
  ~Program() { app->stop(); }

  double residentMegabytes() const {
    std::ifstream status("/proc/" + std::to_string(app->pid()) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
    }
    return 0;
  }
};

bool haveDesktop(benchmark::State& state) {
  if (std::getenv("DISPLAY") != nullptr) return true;
  state.SkipWithError("needs DISPLAY: an X desktop of scripts/test-services");
  return false;
}

void readFor(test::VideoWatcher& watcher, std::chrono::nanoseconds duration) {
  const auto end = Clock::now() + duration;
  while (Clock::now() < end) watcher.poll(5ms);
}

void captureToWire(benchmark::State& state) {
  if (!haveDesktop(state)) return;
  for (auto _ : state) {
    Program program;
    if (!program.app->waitUntilListening()) return state.SkipWithError("the program did not start");
    auto animated = animation();
    auto watcher = test::VideoWatcher::start(program.device, {"h264"});
    if (!watcher) return state.SkipWithError("the phone could not start watching");
    readFor(*watcher, kWarmUp);
    const std::size_t first = watcher->frames().size();
    readFor(*watcher, kMeasured);
    std::vector<double> latencies;
    for (std::size_t i = first; i < watcher->frames().size(); ++i) {
      // Presentation times are CLOCK_MONOTONIC milliseconds modulo 2^32, like the arrival.
      const auto arrivalMs = static_cast<std::uint32_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(watcher->arrivals()[i]).count());
      latencies.push_back(
          static_cast<std::uint32_t>(arrivalMs - watcher->frames()[i].output.presentationMs));
    }
    reportPercentiles(state, "grab_to_phone", latencies);
    state.counters["fps"] = static_cast<double>(watcher->frames().size() - first) /
                            std::chrono::seconds(kMeasured).count();
    state.SetIterationTime(std::chrono::duration<double>(kMeasured).count());
  }
}

// The capture and encode stages on their own: our X11 capture at 1080p and 60 frames a second
// feeding our encoder, timed from each grab.
void captureAndEncodeStages(benchmark::State& state) {
  if (!haveDesktop(state)) return;
  for (auto _ : state) {
    auto animated = animation();
    std::this_thread::sleep_for(kWarmUp);
    X11ScreenCaptureSource source;
    std::string error;
    const auto displays = source.shareableDisplays(error);
    if (!displays || displays->empty()) return state.SkipWithError(error.c_str());
    SoftwareScreenVideoEncoder encoder;
    std::mutex mutex;
    std::vector<double> converted, encoded;
    // Hand-over time of each picture, by its presentation millisecond.
    std::map<std::uint32_t, std::chrono::nanoseconds> handedOver;
    encoder.setOnOutput([&](const ScreenVideoEncoder::Output& output) {
      const auto now = monotonicNow();
      std::lock_guard lock(mutex);
      const auto found = handedOver.find(output.presentationMs);
      if (found == handedOver.end()) return;
      encoded.push_back(std::chrono::duration<double, std::milli>(now - found->second).count());
      handedOver.erase(handedOver.begin(), std::next(found));
    });
    auto capture = source.makeCapture(
        displays->front().id, CaptureSettings{1920, 1080, 60},
        [&](const I420Picture& picture, const BgrxImage&, std::chrono::nanoseconds grabbed) {
          const auto now = monotonicNow();
          {
            std::lock_guard lock(mutex);
            converted.push_back(std::chrono::duration<double, std::milli>(now - grabbed).count());
            handedOver[static_cast<std::uint32_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(grabbed).count())] = now;
          }
          encoder.encode(picture, grabbed);
        },
        [](const std::string&) {});
    if (!capture->start(error)) return state.SkipWithError(error.c_str());
    std::this_thread::sleep_for(kMeasured);
    capture->stop();
    encoder.stop();
    std::lock_guard lock(mutex);
    reportPercentiles(state, "grab_to_picture", converted);
    reportPercentiles(state, "picture_to_encoded", encoded);
    state.counters["pictures_per_s"] =
        static_cast<double>(converted.size()) / std::chrono::seconds(kMeasured).count();
    state.SetIterationTime(std::chrono::duration<double>(kMeasured).count());
  }
}

// Resident memory of the program idle, then while `phones` phones watch the animation.
void residentMemory(benchmark::State& state) {
  if (!haveDesktop(state)) return;
  const auto phones = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Program program;
    if (!program.app->waitUntilListening()) return state.SkipWithError("the program did not start");
    std::this_thread::sleep_for(kWarmUp);
    const double idle = program.residentMegabytes();
    auto animated = animation();
    std::atomic<bool> stop{false};
    std::atomic<int> watching{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < phones; ++i) {
      threads.emplace_back([&] {
        auto watcher = test::VideoWatcher::start(program.device, {"h264"});
        if (!watcher) return;
        ++watching;
        while (!stop) watcher->poll(5ms);
      });
    }
    double peak = 0;
    const auto end = Clock::now() + kMeasured;
    while (Clock::now() < end) {
      peak = std::max(peak, program.residentMegabytes());
      std::this_thread::sleep_for(100ms);
    }
    stop = true;
    for (auto& thread : threads) thread.join();
    if (watching != phones) return state.SkipWithError("a phone could not start watching");
    state.counters["idle_mb"] = idle;
    state.counters["streaming_mb"] = peak;
    state.counters["over_idle_mb"] = peak - idle;
    state.SetIterationTime(std::chrono::duration<double>(kMeasured).count());
  }
}

BENCHMARK(captureToWire)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(captureAndEncodeStages)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(residentMemory)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tovrane
