// Start-up of the real program, next to a bare QApplication measured in the same run: from the
// spawn to the listener accepting and to the first "ready" answered to a paired phone, the
// program's CPU at those points and over its first 2 s, and its minor page faults. Offscreen
// (no X display, the panel opens as a window) and on the X desktop with a tray (trayer), both with
// the host identity and a paired phone already stored. Each figure is the median of 10 starts
// after one unmeasured start that warms the page cache. The goal: CPU to the listener at most the
// bare QApplication's + 30 ms, CPU over the first 2 s at most its + 60 ms (the *_over_bare_ms
// counters). The same starts once more under callgrind give instruction counts, which a loaded
// machine does not change. Run through bench/startup.sh, which provides the X desktop and holds
// the lock of port 47475.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/random.h"
#include "percentile.h"
#include "platform/linux/file_secret_store.h"
#include "support/greeted_phone.h"
#include "support/running_app.h"
#include "support/seeded_device.h"
#include "support/spawned_process.h"
#include "support/test_dirs.h"
#include "trust/host_identity.h"
#include "trust/secure_store.h"

namespace tovrane::bench {
namespace {

using namespace std::chrono_literals;
using test::exitedCleanly;
using test::kAppPort;
using test::RunningApp;
using test::SeededDevice;
using test::SpawnedProcess;
using test::TempDir;
using SteadyClock = std::chrono::steady_clock;

constexpr int kRuns = 10;
constexpr auto kWindow = 2s;
constexpr std::string_view kNoTray = "no system tray: showing the panel as a window";

double millisSince(SteadyClock::time_point start) {
  return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

// The CPU time of the whole process in ms, threads that already ended included.
double processCpuMillis(pid_t pid) {
  clockid_t clock;
  timespec spent{};
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &spent) != 0) return 0;
  return static_cast<double>(spent.tv_sec) * 1e3 + static_cast<double>(spent.tv_nsec) / 1e6;
}

// Minor page faults of the process so far (field 10 of /proc/<pid>/stat).
double minorFaults(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const auto end = stat.rfind(')');
  if (end == std::string::npos) return 0;
  std::istringstream fields(stat.substr(end + 2));
  std::string field;
  for (int i = 3; i <= 10 && fields >> field; ++i) {
  }
  return std::strtod(field.c_str(), nullptr);
}

// Whether something accepts TCP connections on the loopback port now.
bool accepting(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected =
      connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

using Counters = std::map<std::string, std::vector<double>>;

void reportMedians(benchmark::State& state, const Counters& samples) {
  for (const auto& [name, values] : samples) state.counters[name] = percentile(values, 0.5);
}

// ---------------------------------------------------------------------------------------------
// The bare QApplication

double bareCpuMillis = 0;

void BareQApplication(benchmark::State& state) {
  Counters samples;
  for (auto _ : state) {
    for (int run = 0; run <= kRuns; ++run) {
      std::vector<std::string> variables;
      for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::string_view(*variable).starts_with("QT_QPA_PLATFORM=")) continue;
        variables.emplace_back(*variable);
      }
      variables.emplace_back("QT_QPA_PLATFORM=offscreen");
      std::vector<char*> envp;
      for (auto& variable : variables) envp.push_back(variable.data());
      envp.push_back(nullptr);
      std::string program = TOVRANE_BARE_QAPPLICATION;
      char* argv[] = {program.data(), nullptr};
      const auto start = SteadyClock::now();
      pid_t pid = 0;
      if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, envp.data()) != 0) {
        return state.SkipWithError("cannot start the bare QApplication");
      }
      int status = 0;
      rusage usage{};
      wait4(pid, &status, 0, &usage);
      const double wall = millisSince(start);
      if (run == 0) continue;  // warms the page cache
      const auto millis = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
      };
      samples["wall_ms"].push_back(wall);
      samples["cpu_ms"].push_back(millis(usage.ru_utime) + millis(usage.ru_stime));
      samples["minflt"].push_back(static_cast<double>(usage.ru_minflt));
    }
  }
  reportMedians(state, samples);
  bareCpuMillis = state.counters["cpu_ms"];
}
BENCHMARK(BareQApplication)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---------------------------------------------------------------------------------------------
// The real program

enum class Desktop { offscreen, xvfb };

// A temporary home with the host identity and one paired phone, as after the first start.
struct StartupHome {
  StartupHome() {
    const auto environment = test::appHomeEnvironment(home.path());
    FileSecretStore secrets(std::filesystem::path(environment.at("XDG_DATA_HOME")) / "tovrane" /
                            "secure");
    SecureStore store(secrets);
    HostIdentity::loadOrCreate(store, SystemClock::shared(), SystemRandom::shared());
    device = test::seedPairedDevice(secrets);
    test::writeAppSettings(home.path(), {{"stunServers", nlohmann::json::array()}});
  }
  TempDir home;
  SeededDevice device;
};

// The program's variables for a desktop; on the X desktop an XEmbed tray runs beside it, as a
// desktop panel provides, so the status item shows instead of the panel.
struct DesktopSetting {
  // Nothing when the X desktop is asked for and there is none.
  static std::optional<DesktopSetting> make(Desktop desktop) {
    DesktopSetting setting;
    if (desktop == Desktop::offscreen) {
      setting.environment = {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", ""}};
      return setting;
    }
    if (std::getenv("DISPLAY") == nullptr) return std::nullopt;
    setting.environment = {{"QT_QPA_PLATFORM", "xcb"}};
    setting.tray = std::make_unique<SpawnedProcess>(std::vector<std::string>{
        "/usr/bin/trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
        "--height", "24", "--SetDockType", "true"});
    std::this_thread::sleep_for(1s);
    return setting;
  }

  std::map<std::string, std::string> environment;
  std::unique_ptr<SpawnedProcess> tray;
};

// Waits while another program answers on the port in ours' place; false when it stays.
bool portFree() {
  for (int waited = 0; accepting(kAppPort); ++waited) {
    if (waited == 100) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

struct Run {
  double listenMs = 0, listenCpuMs = 0, listenFaults = 0;
  double readyMs = 0, readyCpuMs = 0;
  double windowCpuMs = 0, windowFaults = 0;
  bool trayShown = true;
};

// One start, measured from the spawn; nothing when the listener or the "ready" did not come.
std::optional<Run> startOnce(const StartupHome& home,
                             const std::map<std::string, std::string>& environment,
                             std::string& error) {
  if (!portFree()) {
    error = "port 47475 is taken by another program";
    return std::nullopt;
  }
  Run run;
  const auto start = SteadyClock::now();
  RunningApp app(home.home.path(), environment);
  while (!accepting(kAppPort)) {
    if (millisSince(start) > 20'000) {
      error = "the program did not listen";
      return std::nullopt;
    }
    std::this_thread::sleep_for(500us);
  }
  run.listenMs = millisSince(start);
  run.listenCpuMs = processCpuMillis(app.pid());
  run.listenFaults = minorFaults(app.pid());
  const auto phone = test::greetedPhone(kAppPort, home.device, &error, 10s);
  if (!phone) return std::nullopt;
  run.readyMs = millisSince(start);
  run.readyCpuMs = processCpuMillis(app.pid());
  std::this_thread::sleep_until(start + kWindow);
  run.windowCpuMs = processCpuMillis(app.pid());
  run.windowFaults = minorFaults(app.pid());
  // The printed lines are read to the end only once the program has stopped.
  app.stop();
  while (app.nextLine(0ms)) {
  }
  for (const auto& line : app.lines()) run.trayShown = run.trayShown && line != kNoTray;
  return run;
}

void RealAppStartup(benchmark::State& state, Desktop desktop) {
  const auto desktopSetting = DesktopSetting::make(desktop);
  if (!desktopSetting) return state.SkipWithError("needs an X desktop: run bench/startup.sh");
  const auto& environment = desktopSetting->environment;
  StartupHome home;
  Counters samples;
  for (auto _ : state) {
    for (int attempt = 0; attempt <= kRuns; ++attempt) {
      std::string error;
      const auto run = startOnce(home, environment, error);
      if (!run) return state.SkipWithError(error.c_str());
      if (desktop == Desktop::xvfb && !run->trayShown) {
        return state.SkipWithError("no tray: the panel opened as a window");
      }
      if (attempt == 0) continue;  // warms the page cache
      samples["listen_ms"].push_back(run->listenMs);
      samples["listen_cpu_ms"].push_back(run->listenCpuMs);
      samples["listen_minflt"].push_back(run->listenFaults);
      samples["ready_ms"].push_back(run->readyMs);
      samples["ready_cpu_ms"].push_back(run->readyCpuMs);
      samples["cpu_2s_ms"].push_back(run->windowCpuMs);
      samples["minflt_2s"].push_back(run->windowFaults);
    }
  }
  reportMedians(state, samples);
  state.counters["listen_cpu_over_bare_ms"] = state.counters["listen_cpu_ms"] - bareCpuMillis;
  state.counters["cpu_2s_over_bare_ms"] = state.counters["cpu_2s_ms"] - bareCpuMillis;
}
BENCHMARK_CAPTURE(RealAppStartup, offscreen, Desktop::offscreen)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(RealAppStartup, xvfb, Desktop::xvfb)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---------------------------------------------------------------------------------------------
// Instruction counts under callgrind: unlike CPU times, they do not depend on the machine's load.
// The program runs once per desktop, dumped at the listener, at the first "ready" and 2 s (of
// the slowed-down program's wall time) after it; the bare QApplication once, whole. The files stay
// in startup-callgrind/ beside this bench.

constexpr const char* kValgrind = "/usr/bin/valgrind";
constexpr const char* kCallgrindControl = "/usr/bin/callgrind_control";

// Millions of instructions in one callgrind output file.
double countedMillions(const std::filesystem::path& file) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("summary: ")) return std::strtod(line.c_str() + 9, nullptr) / 1e6;
  }
  return 0;
}

std::vector<std::string> callgrindLauncher(const std::filesystem::path& output) {
  return {kValgrind, "--tool=callgrind", "--callgrind-out-file=" + output.string()};
}

// Writes the counts so far to the next numbered file and starts counting from zero again.
bool dumpCounts(pid_t pid) {
  SpawnedProcess control({kCallgrindControl, "--dump", std::to_string(pid)});
  return exitedCleanly(control.wait());
}

// A fresh folder for one measurement's callgrind files, next to this bench, kept for
// callgrind_annotate.
std::filesystem::path callgrindFolder(const std::string& name) {
  const auto folder =
      std::filesystem::read_symlink("/proc/self/exe").parent_path() / "startup-callgrind" / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

double bareInstructionMillions = 0;

// Offscreen, as the goal counts it, and on the X desktop for comparison: connecting to the X
// server and loading the xcb platform plugin cost a bare QApplication there too.
void BareQApplicationInstructions(benchmark::State& state, Desktop desktop) {
  if (access(kValgrind, X_OK) != 0) return state.SkipWithError("needs valgrind");
  const bool offscreen = desktop == Desktop::offscreen;
  if (!offscreen && std::getenv("DISPLAY") == nullptr) {
    return state.SkipWithError("needs an X desktop: run bench/startup.sh");
  }
  const auto output = callgrindFolder(offscreen ? "bare" : "bare-xvfb");
  for (auto _ : state) {
    auto arguments = callgrindLauncher(output / "bare.out");
    arguments.emplace_back(TOVRANE_BARE_QAPPLICATION);
    SpawnedProcess bare(std::move(arguments),
                        {{"QT_QPA_PLATFORM", offscreen ? "offscreen" : "xcb"}});
    if (!exitedCleanly(bare.wait())) return state.SkipWithError("the bare QApplication failed");
  }
  const double millions = countedMillions(output / "bare.out");
  if (offscreen) bareInstructionMillions = millions;
  state.counters["instructions_M"] = millions;
}
BENCHMARK_CAPTURE(BareQApplicationInstructions, offscreen, Desktop::offscreen)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BareQApplicationInstructions, xvfb, Desktop::xvfb)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void RealAppInstructions(benchmark::State& state, Desktop desktop) {
  if (access(kValgrind, X_OK) != 0) return state.SkipWithError("needs valgrind");
  const auto desktopSetting = DesktopSetting::make(desktop);
  if (!desktopSetting) return state.SkipWithError("needs an X desktop: run bench/startup.sh");
  const auto& environment = desktopSetting->environment;
  StartupHome home;
  const auto output = callgrindFolder(desktop == Desktop::offscreen ? "offscreen" : "xvfb");
  for (auto _ : state) {
    if (!portFree()) return state.SkipWithError("port 47475 is taken by another program");
    RunningApp app(home.home.path(), environment, callgrindLauncher(output / "app.out"));
    const auto start = SteadyClock::now();
    while (!accepting(kAppPort)) {
      if (millisSince(start) > 300'000) return state.SkipWithError("the program did not listen");
      std::this_thread::sleep_for(5ms);
    }
    if (!dumpCounts(app.pid())) return state.SkipWithError("callgrind_control failed");
    std::string error;
    const auto phone = test::greetedPhone(kAppPort, home.device, &error, 120s);
    if (!phone) return state.SkipWithError(error.c_str());
    if (!dumpCounts(app.pid())) return state.SkipWithError("callgrind_control failed");
    std::this_thread::sleep_for(kWindow);
    if (!dumpCounts(app.pid())) return state.SkipWithError("callgrind_control failed");
    app.stop();
  }
  const auto dump = [&](int number) {
    for (const auto& entry : std::filesystem::directory_iterator(output)) {
      if (entry.path().extension() == "." + std::to_string(number)) {
        return countedMillions(entry.path());
      }
    }
    return 0.0;
  };
  const double toListen = dump(1);
  const double toReady = toListen + dump(2);
  const double afterReady = toReady + dump(3);
  state.counters["to_listen_M"] = toListen;
  state.counters["to_ready_M"] = toReady;
  state.counters["ready_2s_M"] = afterReady;
  state.counters["to_listen_over_bare_M"] = toListen - bareInstructionMillions;
  state.counters["ready_2s_over_bare_M"] = afterReady - bareInstructionMillions;
}
BENCHMARK_CAPTURE(RealAppInstructions, offscreen, Desktop::offscreen)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(RealAppInstructions, xvfb, Desktop::xvfb)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace tovrane::bench
