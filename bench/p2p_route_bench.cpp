// The real program's P2P route, measured from phones in a private network namespace with the
// loopback ntfy stand-in as the relay and no STUN server: offer → sealed answer and offer →
// "ready" at aiortc phones, ping round trips from a webrtcbin phone over the data channel next to
// the same TLS client over direct TLS, and the program's memory with three live aiortc links, and
// how soon a phone that vanished loses its link, and what ended links leave behind. Run through
// bench/p2p_route.sh, which builds the namespace and provides the X desktop.
#include <benchmark/benchmark.h>
#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "integration/p2p/p2p_phone.h"
#include "p2p_channel_tls_client.h"
#include "p2p_webrtcbin_phone.h"
#include "percentile.h"
#include "platform/linux/file_secret_store.h"
#include "support/ntfy_stand_in.h"
#include "support/running_app.h"
#include "support/seeded_device.h"
#include "support/test_dirs.h"
#include "support/test_phone.h"
#include "trust/secure_store.h"

namespace tovrane::bench {
namespace {

using namespace std::chrono_literals;
using test::P2PPhone;
using test::SeededDevice;

// As many phones as the responder listens for.
constexpr int kDevices = 16;
constexpr int kRounds = 2;
constexpr int kPings = 300;
constexpr int kLiveLinks = 3;
// Half of them killed, half closing their connection.
constexpr int kVanishedPhones = 20;
constexpr int kLinksForLeftovers = 50;

// The program with kDevices paired phones, its route on and signalling through the stand-in.
class ProgramWithRoute {
 public:
  ProgramWithRoute() {
    FileSecretStore secrets(test::appSecretsFolder(home_.path()));
    for (int i = 0; i < kDevices; ++i) {
      char id[40];
      std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
      devices_.push_back(test::seedPairedDevice(secrets, id, "Telefon " + std::to_string(i)));
    }
    test::writeAppSettings(home_.path(), {{"p2pRelayURL", relay_.baseURL()},
                                          {"stunServers", nlohmann::json::array()}});
    app_ = std::make_unique<test::RunningApp>(
        home_.path(),
        std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", "disabled:"}});
    ready_ = app_->waitUntilListening() && relay_.waitForOpenStreams(1);
  }

  bool ready() const { return ready_; }
  const SeededDevice& device(int i) const { return devices_[static_cast<std::size_t>(i)]; }
  pid_t pid() const { return app_->pid(); }
  // How many lines of the program's P2P log end with " text".
  std::size_t logged(const std::string& text) const {
    std::ifstream file(home_.path() / ".local" / "state" / "tovrane" / "Tovrane-p2p.log");
    std::size_t count = 0;
    for (std::string line; std::getline(file, line);) count += line.ends_with(" " + text);
    return count;
  }
  test::NtfyStandIn& relay() { return relay_; }

  // A phone that signs in as device i over the route (or over direct TLS to `direct`).
  std::unique_ptr<P2PPhone> phone(int i, std::vector<std::string> more = {},
                                  std::map<std::string, std::string> environment = {}) const {
    const auto& d = device(i);
    std::vector<std::string> arguments = {"--secret", SecureStore::sha256Hex(d.token),
                                          "--action", "tls",
                                          "--token",  d.token,
                                          "--device", d.id};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return std::make_unique<P2PPhone>(relay_.baseURL(), arguments, environment);
  }

 private:
  test::NtfyStandIn relay_;
  test::TempDir home_;
  std::vector<SeededDevice> devices_;
  std::unique_ptr<test::RunningApp> app_;
  bool ready_ = false;
};

// A figure of /proc/PID/status, in its own unit (kB for sizes).
double statusField(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1));
  }
  return 0;
}

double residentMiB(pid_t pid) { return statusField(pid, "VmRSS") / 1024; }

std::size_t openFds(pid_t pid) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& fd :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    ++count;
  }
  return count;
}

void OfferToAnswerAndReady(benchmark::State& state) {
  ProgramWithRoute program;
  if (!program.ready()) return state.SkipWithError("the program did not start its route");
  std::vector<double> answerMs;
  std::vector<double> readyMs;
  for (auto _ : state) {
    // Each phone's topic is offered once per round, well over the 3 s apart the responder asks.
    for (int round = 0; round < kRounds; ++round) {
      for (int i = 0; i < kDevices; ++i) {
        auto phone = program.phone(i);
        const auto answer = phone->next("answer");
        const auto ready = phone->next("ready");
        if (!answer || !ready) return state.SkipWithError("a phone did not get in");
        answerMs.push_back(answer->value("seconds", 0.0) * 1000);
        readyMs.push_back(ready->value("since_offer", 0.0) * 1000);
        phone->wait();
      }
    }
  }
  state.counters["answer_p50_ms"] = percentile(answerMs, 0.5);
  state.counters["answer_p99_ms"] = percentile(answerMs, 0.99);
  state.counters["ready_p50_ms"] = percentile(readyMs, 0.5);
  state.counters["ready_p99_ms"] = percentile(readyMs, 0.99);
  state.counters["samples"] = static_cast<double>(answerMs.size());
}
BENCHMARK(OfferToAnswerAndReady)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Round trips of kPings pings, one at a time and paced well within the host's line budget.
template <typename Ping>
std::vector<double> roundTrips(Ping ping) {
  std::vector<double> ms;
  for (int i = 0; i < kPings; ++i) {
    std::this_thread::sleep_for(10ms);
    const auto sent = std::chrono::steady_clock::now();
    if (!ping()) return {};
    ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count());
  }
  return ms;
}

// The same phone stack both ways: OpenSSL's TLS client, over a webrtcbin data channel through
// the route and over TCP to the program's listener.
void PingOverRouteVersusDirect(benchmark::State& state) {
  ProgramWithRoute program;
  if (!program.ready()) return state.SkipWithError("the program did not start its route");
  std::vector<double> route;
  std::vector<double> direct;
  constexpr std::chrono::seconds kWait{10};
  for (auto _ : state) {
    const auto& overRouteDevice = program.device(0);
    std::unique_ptr<ChannelTlsClient> tls;
    WebrtcbinPhone phone(program.relay(), SecureStore::sha256Hex(overRouteDevice.token),
                         [&tls](std::string_view bytes) { tls->received(bytes); });
    tls = std::make_unique<ChannelTlsClient>(
        [&phone](std::string_view bytes) { return phone.send(bytes); });
    if (!phone.connect()) return state.SkipWithError(phone.failure().c_str());
    if (!tls->handshake(kWait) || !tls->hello(overRouteDevice.token, overRouteDevice.id, kWait)) {
      return state.SkipWithError("the phone did not sign in over the route");
    }
    route = roundTrips([&] { return tls->ping(kWait); });

    const auto& directDevice = program.device(1);
    auto overTls = test::TestPhone::connect(test::kAppPort);
    if (!overTls || !overTls->hello(directDevice.token, directDevice.id, kWait)) {
      return state.SkipWithError("the phone did not sign in over direct TLS");
    }
    direct = roundTrips([&] {
      return overTls->sendCommand({{"type", "ping"}}) &&
             overTls->waitForType("pong", kWait).has_value();
    });
  }
  if (route.empty() || direct.empty()) return state.SkipWithError("a phone did not ping");
  state.counters["p2p_p50_ms"] = percentile(route, 0.5);
  state.counters["p2p_p99_ms"] = percentile(route, 0.99);
  state.counters["direct_p50_ms"] = percentile(direct, 0.5);
  state.counters["direct_p99_ms"] = percentile(direct, 0.99);
  state.counters["delta_p50_ms"] = percentile(route, 0.5) - percentile(direct, 0.5);
  state.counters["delta_p99_ms"] = percentile(route, 0.99) - percentile(direct, 0.99);
}
BENCHMARK(PingOverRouteVersusDirect)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void MemoryWithLiveLinks(benchmark::State& state) {
  ProgramWithRoute program;
  if (!program.ready()) return state.SkipWithError("the program did not start its route");
  double idle = 0;
  double live = 0;
  for (auto _ : state) {
    std::this_thread::sleep_for(2s);
    idle = residentMiB(program.pid());
    std::vector<std::unique_ptr<P2PPhone>> phones;
    for (int i = 0; i < kLiveLinks; ++i) {
      // Each phone stays signed in until the program closes its channel, or a minute passes.
      phones.push_back(program.phone(i, {"--timeout", "60"}, {{"P2P_PHONE_WAIT_CLOSE", "1"}}));
      if (!phones.back()->next("pong")) return state.SkipWithError("a phone did not get in");
    }
    std::this_thread::sleep_for(2s);
    live = residentMiB(program.pid());
  }
  state.counters["rss_idle_mib"] = idle;
  state.counters["rss_3_links_mib"] = live;
}
BENCHMARK(MemoryWithLiveLinks)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// What a link leaves behind in the program once it has ended: threads, descriptors and resident
// memory per link over kLinksForLeftovers links, after one uncounted link that loads GStreamer's
// plugins. Phones close their channel or their whole connection, alternately.
void ResourcesPerEndedLink(benchmark::State& state) {
  ProgramWithRoute program;
  if (!program.ready()) return state.SkipWithError("the program did not start its route");
  const auto link = [&](int i) {
    // Devices in turn: each one's offers stay well over 3 s apart.
    auto phone = program.phone(i % kDevices, {"--then", i % 2 ? "close-connection" : "leave"});
    const std::size_t before = program.logged("link closed");
    if (!phone->next("pong", 60s)) return false;
    phone->wait();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (program.logged("link closed") == before) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  };
  double threads = 0;
  double fds = 0;
  double rssKiB = 0;
  for (auto _ : state) {
    if (!link(0)) return state.SkipWithError("the warm-up link failed");
    // Its pipeline is torn down on the program's own thread, a moment after the log line.
    std::this_thread::sleep_for(2s);
    const double threadsBefore = statusField(program.pid(), "Threads");
    const auto fdsBefore = static_cast<double>(openFds(program.pid()));
    const double rssBefore = statusField(program.pid(), "VmRSS");
    for (int i = 1; i <= kLinksForLeftovers; ++i) {
      if (!link(i)) return state.SkipWithError("a link failed");
    }
    std::this_thread::sleep_for(2s);
    threads = (statusField(program.pid(), "Threads") - threadsBefore) / kLinksForLeftovers;
    fds = (static_cast<double>(openFds(program.pid())) - fdsBefore) / kLinksForLeftovers;
    rssKiB = (statusField(program.pid(), "VmRSS") - rssBefore) / kLinksForLeftovers;
  }
  state.counters["threads_per_link"] = threads;
  state.counters["fds_per_link"] = fds;
  state.counters["rss_kib_per_link"] = rssKiB;
}
BENCHMARK(ResourcesPerEndedLink)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// From a phone's end to the program's "link closed": phones killed (nothing more comes from them)
// and phones that close their connection with the channel still open (the association and the
// DTLS session end explicitly). One at a time, each on its own device.
void VanishedPhoneToLinkEnd(benchmark::State& state) {
  ProgramWithRoute program;
  if (!program.ready()) return state.SkipWithError("the program did not start its route");
  std::vector<double> killedMs;
  std::vector<double> closedMs;
  for (auto _ : state) {
    for (int i = 0; i < kVanishedPhones; ++i) {
      const bool kill = i % 2 == 0;
      const std::size_t before = program.logged("link closed");
      // More phones than devices: the devices take turns, each far more than 3 s apart.
      auto phone = program.phone(i % kDevices, {"--then", kill ? "stay" : "close-connection"});
      if (!phone->next(kill ? "staying" : "connection closed", 60s)) {
        return state.SkipWithError("a phone did not get in");
      }
      if (kill) ::kill(phone->pid(), SIGKILL);
      const auto gone = std::chrono::steady_clock::now();
      while (program.logged("link closed") == before) {
        if (std::chrono::steady_clock::now() - gone > 120s) {
          return state.SkipWithError("a vanished phone kept its link");
        }
        std::this_thread::sleep_for(20ms);
      }
      const std::chrono::duration<double, std::milli> took =
          std::chrono::steady_clock::now() - gone;
      (kill ? killedMs : closedMs).push_back(took.count());
    }
  }
  state.counters["killed_p50_ms"] = percentile(killedMs, 0.5);
  state.counters["killed_max_ms"] = percentile(killedMs, 1);
  state.counters["closed_p50_ms"] = percentile(closedMs, 0.5);
  state.counters["closed_max_ms"] = percentile(closedMs, 1);
}
BENCHMARK(VanishedPhoneToLinkEnd)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tovrane::bench
