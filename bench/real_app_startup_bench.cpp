// Start-up of the real program, next to a bare QApplication measured in the same run: from the
// spawn to the listener accepting and to the first "ready" answered to a paired phone, the
// program's CPU at those points and over its first 2 s, and its minor page faults. Offscreen
// (no X display, the panel opens as a window) and on the X desktop with a tray (trayer), both with
// the host identity and a paired phone already stored. Each figure is the median of 10 starts
// after one unmeasured start that warms the page cache. The goal: CPU to the listener at most the
// bare QApplication's + 30 ms, CPU over the first 2 s at most its + 60 ms (the *_over_bare_ms
// counters). Run through bench/startup.sh, which provides the X desktop and holds the lock of port
// 47475.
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
  // Another program on the port would answer in ours' place.
  for (int waited = 0; accepting(kAppPort); ++waited) {
    if (waited == 100) {
      error = "port 47475 is taken by another program";
      return std::nullopt;
    }
    std::this_thread::sleep_for(100ms);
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
  std::map<std::string, std::string> environment;
  std::unique_ptr<SpawnedProcess> tray;
  if (desktop == Desktop::offscreen) {
    environment = {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", ""}};
  } else {
    if (std::getenv("DISPLAY") == nullptr) {
      return state.SkipWithError("needs an X desktop: run bench/startup.sh");
    }
    environment = {{"QT_QPA_PLATFORM", "xcb"}};
    // An XEmbed tray, as a desktop panel provides, so the status item shows instead of the panel.
    tray = std::make_unique<SpawnedProcess>(std::vector<std::string>{
        "/usr/bin/trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
        "--height", "24", "--SetDockType", "true"});
    std::this_thread::sleep_for(1s);
  }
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

}  // namespace
}  // namespace tovrane::bench
