// The real program from outside, next to independent peers run in the same moment: ping round
// trips against a socat TLS line echo, "move" lines to X motion with 1, 4 and 16 phones against
// two XTEST programs (one behind socat, one serving TLS on a single thread), TLS handshakes
// against `openssl s_server`, a 13 MB line against a socat TLS sink, a second phone's ping while
// two others send 13 MB lines, and the program's memory. CPU comes from the kernel's per-thread
// run time (/proc/<pid>/task/<tid>/schedstat). Run through bench/fast_path.sh, which provides the
// X desktop and holds the lock of port 47475.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "percentile.h"
#include "platform/linux/file_secret_store.h"
#include "support/greeted_phone.h"
#include "support/running_app.h"
#include "support/seeded_device.h"
#include "support/spawned_process.h"
#include "support/test_dirs.h"
#include "support/test_phone.h"

// Last: Xlib's macros would break the headers above.
#include "motion_watcher.h"

namespace tovrane::bench {
namespace {

using namespace std::chrono_literals;
using test::kAppPort;
using test::RunningApp;
using test::SeededDevice;
using test::SpawnedProcess;
using test::TempDir;
using test::TestPhone;
using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t kPhones = 16;
constexpr std::size_t kBigLineBytes = 13'000'000;
// Each phone's lines stay under the host's budget of 180 a second.
constexpr auto kPingPeriod = 8ms;

double microsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count();
}

// ---------------------------------------------------------------------------------------------
// Processes and their CPU time

std::string readFile(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

using ThreadTimes = std::map<std::string, double>;

// The host queue's thread, by the name the program gives it.
bool isHostQueue(const std::string& threadName) {
  return threadName.rfind("tovrane.zephyr", 0) == 0;
}

// Nanoseconds each thread of the process has run, by thread name; the main thread is "main".
ThreadTimes threadRunTimes(pid_t pid) {
  ThreadTimes times;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    const std::string tid = task.path().filename();
    std::string name = readFile(task.path() / "comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    if (tid == std::to_string(pid)) name = "main";
    double ns = 0;
    std::istringstream(readFile(task.path() / "schedstat")) >> ns;
    times[name] += ns;
  }
  return times;
}

double processRunTime(pid_t pid) {
  double total = 0;
  for (const auto& [name, ns] : threadRunTimes(pid)) total += ns;
  return total;
}

// What each thread ran from `earlier` to `later`.
ThreadTimes threadTimesBetween(const ThreadTimes& earlier, const ThreadTimes& later) {
  ThreadTimes spent;
  for (const auto& [name, ns] : later) {
    const auto found = earlier.find(name);
    spent[name] = ns - (found == earlier.end() ? 0 : found->second);
  }
  return spent;
}

// Microseconds per event that the GUI, network and host-queue threads ran, as counters; returns
// the whole process's share.
double reportThreadShares(benchmark::State& state, const ThreadTimes& spent, double events) {
  double total = 0;
  for (const auto& [name, ns] : spent) {
    const double perEvent = ns / 1000 / events;
    total += perEvent;
    if (name == "main") state.counters["gui_cpu_us"] = perEvent;
    if (name == "tovrane.net") state.counters["net_cpu_us"] = perEvent;
    if (isHostQueue(name)) state.counters["host_queue_cpu_us"] = perEvent;
  }
  return total;
}

// The same for what the threads ran since `before`.
double countThreadShares(benchmark::State& state, pid_t pid, const ThreadTimes& before,
                         double events) {
  return reportThreadShares(state, threadTimesBetween(before, threadRunTimes(pid)), events);
}

// The process and its children (socat and the program it runs).
double treeRunTime(pid_t pid) {
  double total = processRunTime(pid);
  std::istringstream children(
      readFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
  for (pid_t child = 0; children >> child;) total += treeRunTime(child);
  return total;
}

// A field of /proc/<pid>/status in megabytes: "VmRSS" for all resident pages, "RssAnon" for the
// program's own memory without the shared libraries' and fonts' pages that other programs share.
double statusMegabytes(pid_t pid, const std::string& field = "VmRSS") {
  std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
  const std::string key = field + ":";
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) / 1024;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// The program and its peers

// The real program with a temporary home, kPhones paired phones and nothing leaving the machine.
struct RealHost {
  RealHost() {
    const auto environment = test::appHomeEnvironment(home.path());
    FileSecretStore secrets(std::filesystem::path(environment.at("XDG_DATA_HOME")) / "tovrane" /
                            "secure");
    for (std::size_t i = 0; i < kPhones; ++i) {
      char id[40];
      std::snprintf(id, sizeof id, "0B7D9A52-3C41-4E8F-9D21-%012zX", i + 1);
      devices.push_back(test::seedPairedDevice(secrets, id, "Bench " + std::to_string(i + 1)));
    }
    const auto settings = std::filesystem::path(environment.at("XDG_CONFIG_HOME")) / "tovrane";
    std::filesystem::create_directories(settings);
    std::ofstream(settings / "settings.json") << R"({"p2pEnabled": false, "stunServers": []})";
    app = std::make_unique<RunningApp>(
        home.path(), std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", "disabled:"}});
    listening = app->waitUntilListening();
  }

  // A phone in session as device i.
  std::unique_ptr<TestPhone> phone(std::size_t i) {
    return test::greetedPhone(kAppPort, devices[i]);
  }

  pid_t pid() const { return app->pid(); }

  TempDir home;
  std::vector<SeededDevice> devices;
  std::unique_ptr<RunningApp> app;
  bool listening = false;
};

// A P-256 certificate for the peers, as the program's own.
struct PeerCertificate {
  PeerCertificate() {
    SpawnedProcess make({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                         "ec_paramgen_curve:P-256", "-nodes", "-days", "2", "-subj", "/CN=peer",
                         "-keyout", (dir / "key.pem").string(), "-out",
                         (dir / "cert.pem").string()});
    make.wait();
  }
  std::string cert() const { return (dir / "cert.pem").string(); }
  std::string key() const { return (dir / "key.pem").string(); }
  TempDir dir;
};

std::uint16_t peerPort(int offset) {
  return static_cast<std::uint16_t>(30'000 + (getpid() % 10'000) * 3 + offset);
}

enum class SocatConnections { one, many };

// socat serving TLS connections on the port with the command's standard input and output: one
// connection, or each one with its own run of the command.
std::unique_ptr<SpawnedProcess> socatServing(const PeerCertificate& certificate, std::uint16_t port,
                                             const std::string& command,
                                             SocatConnections connections = SocatConnections::one) {
  const std::string fork = connections == SocatConnections::many ? ",fork" : "";
  auto socat = std::make_unique<SpawnedProcess>(std::vector<std::string>{
      "/usr/bin/socat",
      "OPENSSL-LISTEN:" + std::to_string(port) + ",reuseaddr" + fork +
          ",cert=" + certificate.cert() + ",key=" + certificate.key() + ",verify=0",
      command});
  std::this_thread::sleep_for(300ms);
  return socat;
}

std::unique_ptr<TestPhone> connectWithRetry(std::uint16_t port) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (auto phone = TestPhone::connect(port)) return phone;
    std::this_thread::sleep_for(100ms);
  }
  return nullptr;
}

bool ready(benchmark::State& state, const RealHost& host) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("needs an X desktop: run bench/fast_path.sh");
    return false;
  }
  if (!host.listening) state.SkipWithError("the program did not listen");
  return host.listening;
}

// ---------------------------------------------------------------------------------------------
// Ping round trips, interleaved with the socat echo of the same line

void PingAgainstSocatEcho(benchmark::State& state) {
  RealHost host;
  if (!ready(state, host)) return;
  PeerCertificate certificate;
  const std::uint16_t port = peerPort(0);
  auto socat = socatServing(certificate, port, "EXEC:cat");
  auto phone = host.phone(0);
  auto echo = connectWithRetry(port);
  if (!phone || !echo) return state.SkipWithError("no session or no echo connection");
  std::this_thread::sleep_for(500ms);
  while (phone->readLine(50ms)) {
  }
  std::vector<double> own, peer;
  const auto hostStart = threadRunTimes(host.pid());
  const double peerStart = treeRunTime(socat->pid());
  const auto pingHost = [&](const std::string& line) {
    const auto start = SteadyClock::now();
    if (!phone->sendLine(line) || !phone->waitForType("pong")) return false;
    own.push_back(microsSince(start));
    return true;
  };
  const auto pingEcho = [&](const std::string& line) {
    const auto start = SteadyClock::now();
    if (!echo->sendLine(line) || !echo->readLine()) return false;
    peer.push_back(microsSince(start));
    return true;
  };
  for (auto _ : state) {
    for (int i = 0; i < 500; ++i) {
      const std::string line = phone->commandLine({{"type", "ping"}});
      // Each round trip starts from a quiet machine, and the two take turns going first: the
      // threads one leaves running or placed change what the next one costs on a virtual
      // machine, by as much as the difference being measured.
      const bool hostFirst = i % 2 == 0;
      if (!(hostFirst ? pingHost(line) : pingEcho(line))) return state.SkipWithError("no reply");
      std::this_thread::sleep_for(kPingPeriod / 2);
      if (!(hostFirst ? pingEcho(line) : pingHost(line))) return state.SkipWithError("no reply");
      std::this_thread::sleep_for(kPingPeriod / 2);
    }
  }
  const double peerCpu = treeRunTime(socat->pid()) - peerStart;
  state.counters["p50_us"] = percentile(own, 0.5);
  state.counters["p99_us"] = percentile(own, 0.99);
  state.counters["socat_p50_us"] = percentile(peer, 0.5);
  state.counters["socat_p99_us"] = percentile(peer, 0.99);
  state.counters["p50_ratio"] = percentile(own, 0.5) / percentile(peer, 0.5);
  state.counters["cpu_us_per_ping"] =
      countThreadShares(state, host.pid(), hostStart, static_cast<double>(own.size()));
  state.counters["socat_cat_cpu_us"] = peerCpu / 1000 / static_cast<double>(peer.size());
}
BENCHMARK(PingAgainstSocatEcho)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---------------------------------------------------------------------------------------------
// "move" to X motion, with the other phones moving at 60 moves a second each, next to two peers
// that move the pointer with XTEST: one behind socat, which hands each line over as the program
// hands it to its GUI thread, and one that serves TLS on a single thread, the fewest hops there are

// How one kind of connection sends a "move": the program's phones sign it, the peer's do not.
using SendMove = std::function<bool(TestPhone&, const nlohmann::json&)>;
using Connect = std::function<std::unique_ptr<TestPhone>(std::size_t)>;

struct TimedMoves {
  std::vector<double> micros;  // from each of the probe's moves to its X motion
  std::size_t sent = 0;        // moves of all the phones
};

// The probe's `moves`, timed while `phones` - 1 others, connected through `connect`, move; no
// times when a motion never came.
TimedMoves timeMoves(std::size_t phones, int moves, const Connect& connect, const SendMove& send,
                     MotionWatcher& watcher) {
  auto probe = connect(0);
  if (!probe) return {};
  std::atomic<std::size_t> othersSent{0};
  // The others move up and down, the probe left and right: every phone's move takes the whole
  // path to the desktop, and the first motion in the probe's new column is the probe's move.
  std::atomic<bool> stop{false};
  std::vector<std::thread> others;
  for (std::size_t i = 1; i < phones; ++i) {
    others.emplace_back([&, i] {
      auto phone = connect(i);
      for (int n = 0; phone && !stop; ++n) {
        send(*phone, {{"type", "move"}, {"dx", 0}, {"dy", n % 2 ? 1 : -1}, {"cursorSequence", n}});
        ++othersSent;
        while (phone->readLine(0ms)) {
        }
        std::this_thread::sleep_for(16ms);
      }
    });
  }
  const auto stopOthers = [&] {
    stop = true;
    for (auto& other : others) other.join();
  };
  std::this_thread::sleep_for(500ms);
  while (probe->readLine(10ms)) {
  }
  watcher.discardPending();
  // Where the pointer is, so that the column each of the probe's moves reaches is known.
  Window root, child;
  int x = 0, y = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  Display* display = XOpenDisplay(nullptr);
  XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &wx, &wy, &mask);
  XCloseDisplay(display);
  TimedMoves timed;
  for (int i = 0; i < moves; ++i) {
    const int step = i % 2 == 0 ? 1 : -1;
    const auto start = SteadyClock::now();
    send(*probe, {{"type", "move"}, {"dx", step}, {"dy", 0}, {"cursorSequence", i + 1}});
    if (!watcher.waitForMotionToColumn(x + step)) {
      stopOthers();
      return {};
    }
    timed.micros.push_back(microsSince(start));
    x += step;
    while (probe->readLine(0ms)) {
    }
    std::this_thread::sleep_for(16ms);
  }
  stopOthers();
  timed.sent = othersSent + static_cast<std::size_t>(moves);
  return timed;
}

void MoveToMotion(benchmark::State& state) {
  const auto phones = static_cast<std::size_t>(state.range(0));
  RealHost host;
  if (!ready(state, host)) return;
  MotionWatcher watcher;
  if (!watcher.ok()) return state.SkipWithError("no X display");
  PeerCertificate certificate;
  const std::uint16_t port = peerPort(0);
  auto socat = socatServing(certificate, port, std::string("EXEC:") + TOVRANE_XTEST_MOVE_PEER,
                            SocatConnections::many);
  const std::uint16_t oneThreadPort = peerPort(1);
  SpawnedProcess oneThread({TOVRANE_XTEST_MOVE_PEER, std::to_string(oneThreadPort),
                            certificate.cert(), certificate.key()});
  const Connect hostPhone = [&](std::size_t i) { return host.phone(i); };
  const Connect peerPhone = [&](std::size_t) { return connectWithRetry(port); };
  const Connect oneThreadPhone = [&](std::size_t) { return connectWithRetry(oneThreadPort); };
  const SendMove signedMove = [](TestPhone& phone, const nlohmann::json& move) {
    return phone.sendCommand(move);
  };
  const SendMove bareMove = [](TestPhone& phone, const nlohmann::json& move) {
    return phone.sendLine(move.dump());
  };
  {
    // The pointer starts in the middle of the screen, where no edge stops a move short.
    auto probe = host.phone(0);
    if (!probe || !probe->sendCommand({{"type", "moveAt"}, {"x", 0.5}, {"y", 0.5}})) {
      return state.SkipWithError("no moveAt");
    }
    std::this_thread::sleep_for(200ms);
  }
  struct Contender {
    std::string counterPrefix;
    Connect connect;
    SendMove send;
    bool isProgram = false;
    std::vector<double> micros;
  };
  std::vector<Contender> contenders{{"", hostPhone, signedMove, true, {}},
                                    {"socat_peer_", peerPhone, bareMove, false, {}},
                                    {"one_thread_", oneThreadPhone, bareMove, false, {}}};
  ThreadTimes programSpent;
  std::size_t programMoves = 0;
  for (auto _ : state) {
    // Three rounds of 100 moves, each contender going first once, so that a slow moment of the
    // machine falls on all of them alike.
    for (std::size_t round = 0; round < contenders.size(); ++round) {
      for (std::size_t turn = 0; turn < contenders.size(); ++turn) {
        Contender& contender = contenders[(round + turn) % contenders.size()];
        const auto before = contender.isProgram ? threadRunTimes(host.pid()) : ThreadTimes{};
        const auto timed = timeMoves(phones, 100, contender.connect, contender.send, watcher);
        if (timed.micros.empty()) return state.SkipWithError("a motion never reached the X client");
        contender.micros.insert(contender.micros.end(), timed.micros.begin(), timed.micros.end());
        if (!contender.isProgram) continue;
        for (const auto& [name, ns] : threadTimesBetween(before, threadRunTimes(host.pid()))) {
          programSpent[name] += ns;
        }
        programMoves += timed.sent;
      }
    }
  }
  state.counters["phones"] = static_cast<double>(phones);
  for (const Contender& contender : contenders) {
    state.counters[contender.counterPrefix + "p50_us"] = percentile(contender.micros, 0.5);
    state.counters[contender.counterPrefix + "p99_us"] = percentile(contender.micros, 0.99);
  }
  // The program's CPU per move of any phone.
  reportThreadShares(state, programSpent, static_cast<double>(programMoves));
}
BENCHMARK(MoveToMotion)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---------------------------------------------------------------------------------------------
// TLS handshakes, one client at a time, against openssl s_server with a P-256 certificate

void HandshakesAgainstOpensslServer(benchmark::State& state) {
  // Taken in turns, so that a change of the machine's load falls on both sides alike.
  constexpr int kRounds = 5;
  constexpr int kPerRound = 100;
  constexpr int kHandshakes = kRounds * kPerRound;
  // The host's removals run after the closes.
  constexpr auto kSettle = 100ms;
  RealHost host;
  if (!ready(state, host)) return;
  PeerCertificate certificate;
  const std::uint16_t port = peerPort(1);
  SpawnedProcess server({"/usr/bin/openssl", "s_server", "-tls1_3", "-quiet", "-accept",
                         std::to_string(port), "-cert", certificate.cert(), "-key",
                         certificate.key()});
  connectWithRetry(port);
  // What the program runs while no phone is there (its timers) is not the handshakes' work: its
  // rate over a quiet second is taken off the program's windows below.
  const ThreadTimes idleBefore = threadRunTimes(host.pid());
  const auto idleStart = SteadyClock::now();
  std::this_thread::sleep_for(1s);
  const ThreadTimes idle = threadTimesBetween(idleBefore, threadRunTimes(host.pid()));
  const double idleMicros = microsSince(idleStart);
  const auto handshakes = [&](std::uint16_t target) {
    const auto start = SteadyClock::now();
    for (int i = 0; i < kPerRound; ++i) {
      auto phone = TestPhone::connect(target);
      if (phone) phone->close();
    }
    return microsSince(start);
  };
  ThreadTimes spent;
  double windowMicros = 0, ownMicros = 0, peerMicros = 0, serverCpu = 0;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      const ThreadTimes before = threadRunTimes(host.pid());
      const auto start = SteadyClock::now();
      ownMicros += handshakes(kAppPort);
      std::this_thread::sleep_for(kSettle);
      windowMicros += microsSince(start);
      for (const auto& [name, ns] : threadTimesBetween(before, threadRunTimes(host.pid()))) {
        spent[name] += ns;
      }
      const double serverBefore = processRunTime(server.pid());
      peerMicros += handshakes(port);
      serverCpu += processRunTime(server.pid()) - serverBefore;
    }
  }
  double idleTotal = 0;
  for (const auto& [name, ns] : idle) {
    idleTotal += ns;
    spent[name] -= ns * windowMicros / idleMicros;
  }
  const double cpu = reportThreadShares(state, spent, kHandshakes);
  const double serverCpuEach = serverCpu / 1000 / kHandshakes;
  state.counters["cpu_us"] = cpu;
  state.counters["idle_cpu_us_per_s"] = idleTotal / 1000 / (idleMicros / 1e6);
  state.counters["s_server_cpu_us"] = serverCpuEach;
  state.counters["ratio"] = cpu / serverCpuEach;
  state.counters["per_second"] = kHandshakes / (ownMicros / 1e6);
  state.counters["s_server_per_second"] = kHandshakes / (peerMicros / 1e6);
}
BENCHMARK(HandshakesAgainstOpensslServer)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---------------------------------------------------------------------------------------------
// 13 MB lines

std::string bigPing(TestPhone& phone) {
  return phone.commandLine({{"type", "ping"}, {"padding", std::string(kBigLineBytes, 'x')}});
}

void BigLineAgainstSocatSink(benchmark::State& state) {
  constexpr int kLines = 5;
  RealHost host;
  if (!ready(state, host)) return;
  PeerCertificate certificate;
  const std::uint16_t port = peerPort(2);
  // Answers each line with "ok" after reading it through in large blocks (sed -u read it a byte at
  // a time); one line is sent only after the answer to the last, so head reads no further.
  auto socat = socatServing(certificate, port,
                            "SYSTEM:while [ \"$(head -n 1 | wc -c)\" -gt 0 ]; do echo ok; done");
  auto phone = host.phone(0);
  auto sink = connectWithRetry(port);
  if (!phone || !sink) return state.SkipWithError("no session or no sink");
  std::vector<double> own, peer;
  auto threads = threadRunTimes(host.pid());
  // Each line's own share, so the first line (into memory not yet written) shows apart.
  std::vector<double> hostQueuePerLine;
  double lastHostQueue = 0;
  for (const auto& [name, ns] : threads) {
    if (isHostQueue(name)) lastHostQueue = ns;
  }
  for (auto _ : state) {
    for (int i = 0; i < kLines; ++i) {
      const std::string line = bigPing(*phone);
      auto start = SteadyClock::now();
      if (!phone->sendLine(line, 30s) || !phone->waitForType("pong", 30s)) {
        return state.SkipWithError("no pong");
      }
      own.push_back(microsSince(start) / 1000);
      for (const auto& [name, ns] : threadRunTimes(host.pid())) {
        if (isHostQueue(name)) {
          hostQueuePerLine.push_back((ns - lastHostQueue) / 1e6);
          lastHostQueue = ns;
        }
      }
      start = SteadyClock::now();
      if (!sink->sendLine(line, 30s) || !sink->readLine(30s)) return state.SkipWithError("no ok");
      peer.push_back(microsSince(start) / 1000);
    }
  }
  for (const auto& [name, ns] : threadRunTimes(host.pid())) {
    const double perLine = (ns - threads[name]) / 1e6 / kLines;
    if (isHostQueue(name)) state.counters["host_queue_cpu_ms"] = perLine;
    if (name == "tovrane.parse") state.counters["parse_queue_cpu_ms"] = perLine;
    if (name == "tovrane.net") state.counters["net_cpu_ms"] = perLine;
  }
  state.counters["first_line_host_queue_cpu_ms"] = hostQueuePerLine.front();
  state.counters["later_lines_host_queue_cpu_ms_p50"] =
      percentile(std::vector<double>(hostQueuePerLine.begin() + 1, hostQueuePerLine.end()), 0.5);
  state.counters["ms_p50"] = percentile(own, 0.5);
  state.counters["socat_sink_ms_p50"] = percentile(peer, 0.5);
}
BENCHMARK(BigLineAgainstSocatSink)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A phone's ping while two others send 13 MB lines without pause.
void PingWhileTwoPhonesSendBigLines(benchmark::State& state) {
  RealHost host;
  if (!ready(state, host)) return;
  auto pinger = host.phone(0);
  if (!pinger) return state.SkipWithError("no session");
  std::atomic<bool> stop{false};
  std::atomic<int> bigLines{0};
  std::vector<std::thread> senders;
  for (std::size_t i = 1; i <= 2; ++i) {
    senders.emplace_back([&, i] {
      auto phone = host.phone(i);
      while (phone && !stop) {
        if (!phone->sendLine(bigPing(*phone), 30s) || !phone->waitForType("pong", 30s)) return;
        ++bigLines;
      }
    });
  }
  std::this_thread::sleep_for(1s);
  while (pinger->readLine(10ms)) {
  }
  std::vector<double> micros;
  for (auto _ : state) {
    for (int i = 0; i < 300; ++i) {
      const auto start = SteadyClock::now();
      if (!pinger->sendCommand({{"type", "ping"}}) || !pinger->waitForType("pong")) break;
      micros.push_back(microsSince(start));
      std::this_thread::sleep_for(20ms);
    }
  }
  stop = true;
  for (auto& sender : senders) sender.join();
  state.counters["p50_us"] = percentile(micros, 0.5);
  state.counters["p99_us"] = percentile(micros, 0.99);
  state.counters["big_lines"] = bigLines.load();
}
BENCHMARK(PingWhileTwoPhonesSendBigLines)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---------------------------------------------------------------------------------------------
// Memory: fresh, after ten 13 MB lines, and with 16 idle phones that each sent one

void ResidentMemory(benchmark::State& state) {
  RealHost host;
  if (!ready(state, host)) return;
  std::this_thread::sleep_for(1s);
  for (auto _ : state) {
    state.counters["fresh_mb"] = statusMegabytes(host.pid());
    state.counters["fresh_anon_mb"] = statusMegabytes(host.pid(), "RssAnon");
    {
      auto phone = host.phone(0);
      if (!phone) return state.SkipWithError("no session");
      for (int i = 0; i < 10; ++i) {
        if (!phone->sendLine(bigPing(*phone), 30s) || !phone->waitForType("pong", 30s)) {
          return state.SkipWithError("no pong");
        }
      }
      // Idle long enough for the blocks kept between big lines to go back.
      std::this_thread::sleep_for(3s);
      state.counters["after_10_big_lines_mb"] = statusMegabytes(host.pid());
    }
    std::vector<std::unique_ptr<TestPhone>> idle;
    for (std::size_t i = 0; i < kPhones; ++i) {
      auto phone = host.phone(i);
      if (!phone) return state.SkipWithError("no session");
      if (!phone->sendLine(bigPing(*phone), 30s) || !phone->waitForType("pong", 30s)) {
        return state.SkipWithError("no pong");
      }
      idle.push_back(std::move(phone));
    }
    std::this_thread::sleep_for(3s);
    state.counters["16_idle_phones_mb"] = statusMegabytes(host.pid());
    state.counters["16_idle_phones_anon_mb"] = statusMegabytes(host.pid(), "RssAnon");
  }
}
BENCHMARK(ResidentMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tovrane::bench
