// The live screen from grab to wire. The real program streams a 1080p animation (ffplay) on this
// X desktop to loopback phones that acknowledge every frame; the capture and encode stages are
// measured in this process on the same animation. Run by hand under the 47475 lock on a desktop of
// scripts/test-services (start_x_desktop: 1920 × 1080), e.g.
//   DISPLAY=:90 flock /tmp/tovrane-47475.lock ./screen_stream_bench
// and with `taskset -c 0,1` for two cores. Figures: grab → phone read p50/p95 ms, frames a
// second and the program's CPU ms a delivered frame, for H.264 (tier 60) and HEVC (tier 30), on
// an idle computer and with one busy loop a usable core; FFmpeg's libx264 and libx265 grabbing
// the same screen beside them (frames a second, CPU ms a frame); grab → converted picture and
// picture → encoded frame p50/p95 ms; resident memory of the program idle, while 1, 4 and 16
// phones watch, and 5 s after they have left.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/linux/file_secret_store.h"
#include "platform/linux/x11_screen_capture_source.h"
#include "stream/software_screen_video_encoder.h"
#include "support/busy_cores.h"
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

  // CPU time the program has used, user and system.
  double cpuMilliseconds() const {
    std::ifstream stat("/proc/" + std::to_string(app->pid()) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command name, which ends at the last ')': utime and stime are the
    // 12th and 13th of them.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 1; i <= 13 && fields >> field; ++i) {
      if (i >= 12) ticks += std::stod(field);
    }
    return ticks * 1000 / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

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

// Arguments: the codec (0 H.264, 1 HEVC) and whether a busy loop runs on every usable core.
void captureToWire(benchmark::State& state) {
  if (!haveDesktop(state)) return;
  const bool hevc = state.range(0) == 1;
  for (auto _ : state) {
    Program program;
    if (!program.app->waitUntilListening()) return state.SkipWithError("the program did not start");
    auto animated = animation();
    const auto busy = state.range(1) == 1 ? test::busyCores() : decltype(test::busyCores()){};
    auto watcher = test::VideoWatcher::start(program.device, {hevc ? "hevc" : "h264"});
    if (!watcher) return state.SkipWithError("the phone could not start watching");
    readFor(*watcher, kWarmUp);
    const std::size_t first = watcher->frames().size();
    const double cpuBefore = program.cpuMilliseconds();
    readFor(*watcher, kMeasured);
    const double cpu = program.cpuMilliseconds() - cpuBefore;
    std::vector<double> latencies;
    for (std::size_t i = first; i < watcher->frames().size(); ++i) {
      // Presentation times are CLOCK_MONOTONIC milliseconds modulo 2^32, like the arrival.
      const auto arrivalMs = static_cast<std::uint32_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(watcher->arrivals()[i]).count());
      latencies.push_back(
          static_cast<std::uint32_t>(arrivalMs - watcher->frames()[i].output.presentationMs));
    }
    reportPercentiles(state, "grab_to_phone", latencies);
    const auto frames = static_cast<double>(watcher->frames().size() - first);
    state.counters["fps"] = frames / std::chrono::seconds(kMeasured).count();
    if (frames > 0) state.counters["cpu_ms_per_frame"] = cpu / frames;
    state.counters["busy_loops"] = static_cast<double>(busy.size());
    state.SetIterationTime(std::chrono::duration<double>(kMeasured).count());
  }
}

// FFmpeg grabbing the same animated screen and encoding it with libx264 (superfast, zero
// latency, 60 frames/s) or libx265 (ultrafast, zero latency, 30 frames/s) at the program's
// starting rate; same arguments as captureToWire.
void ffmpegReference(benchmark::State& state) {
  if (!haveDesktop(state)) return;
  const bool hevc = state.range(0) == 1;
  for (auto _ : state) {
    auto animated = animation();
    const auto busy = state.range(1) == 1 ? test::busyCores() : decltype(test::busyCores()){};
    std::vector<std::string> arguments{
        "/usr/bin/ffmpeg",
        "-v",
        "error",
        "-nostats",
        "-progress",
        "pipe:1",
        "-f",
        "x11grab",
        "-framerate",
        hevc ? "30" : "60",
        "-video_size",
        "1920x1080",
        "-i",
        std::getenv("DISPLAY"),
        "-t",
        std::to_string(std::chrono::seconds(kWarmUp + kMeasured).count()),
        "-pix_fmt",
        "yuv420p",
        "-b:v",
        "3500k"};
    if (hevc) {
      arguments.insert(arguments.end(), {"-c:v", "libx265", "-preset", "ultrafast", "-tune",
                                         "zerolatency", "-x265-params", "log-level=error"});
    } else {
      arguments.insert(arguments.end(),
                       {"-c:v", "libx264", "-preset", "superfast", "-tune", "zerolatency"});
    }
    arguments.insert(arguments.end(), {"-f", "null", "-"});
    rusage before{};
    getrusage(RUSAGE_CHILDREN, &before);
    test::SpawnedProcess ffmpeg(arguments);
    const auto start = Clock::now();
    double framesAtWarmUp = -1;
    double frames = 0;
    while (const auto line = ffmpeg.nextLine(std::chrono::seconds(30))) {
      if (line->rfind("frame=", 0) != 0) continue;
      frames = std::stod(line->substr(6));
      if (framesAtWarmUp < 0 && Clock::now() - start >= kWarmUp) framesAtWarmUp = frames;
    }
    const double measuredSeconds = std::chrono::duration<double>(Clock::now() - start).count() -
                                   std::chrono::duration<double>(kWarmUp).count();
    ffmpeg.wait();
    rusage after{};
    getrusage(RUSAGE_CHILDREN, &after);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    const double cpu =
        ms(after.ru_utime) - ms(before.ru_utime) + ms(after.ru_stime) - ms(before.ru_stime);
    if (frames <= 0 || framesAtWarmUp < 0) return state.SkipWithError("ffmpeg gave no frames");
    state.counters["fps"] = (frames - framesAtWarmUp) / measuredSeconds;
    state.counters["cpu_ms_per_frame"] = cpu / frames;
    state.counters["busy_loops"] = static_cast<double>(busy.size());
    state.SetIterationTime(measuredSeconds);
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

// Resident memory of the program idle, while `phones` phones watch the animation (H.264, or HEVC
// for the second argument 1), and 5 s after they have left.
void residentMemory(benchmark::State& state) {
  if (!haveDesktop(state)) return;
  const auto phones = static_cast<int>(state.range(0));
  const char* codec = state.range(1) == 1 ? "hevc" : "h264";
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
        auto watcher = test::VideoWatcher::start(program.device, {codec});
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
    std::this_thread::sleep_for(5s);
    state.counters["after_leaving_mb"] = program.residentMegabytes();
    state.counters["idle_mb"] = idle;
    state.counters["streaming_mb"] = peak;
    state.counters["over_idle_mb"] = peak - idle;
    state.SetIterationTime(std::chrono::duration<double>(kMeasured).count());
  }
}

// H.264 and HEVC, idle and busy, each beside FFmpeg's encoder of the same codec.
BENCHMARK(captureToWire)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"hevc", "busy"})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ffmpegReference)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"hevc", "busy"})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(captureAndEncodeStages)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(residentMemory)
    ->Args({1, 0})
    ->Args({4, 0})
    ->Args({16, 0})
    ->Args({1, 1})
    ->ArgNames({"phones", "hevc"})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tovrane
