// The real program against clients that misbehave: how long a paired phone waits for "ready"
// while one address reconnects silent clients as fast as they are closed, and how long the
// session of a phone that left the network without a word lasts, with data on its way to it and
// idle. Run through bench/unruly_clients.sh (root: the vanished phone lives in a network
// namespace of the bench's own, where a packet filter drops its packets).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "percentile.h"
#include "support/app/paired_app.h"
#include "support/app/reconnecting_flood.h"
#include "support/private_network.h"
#include "support/run_program.h"

namespace tovrane::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// 40 phones in turn while the flood runs: each one's wait for "ready", connection included.
void BM_AdmissionDuringReconnectingFlood(benchmark::State& state) {
  const bool completeTls = state.range(0) != 0;
  test::PairedApp app;
  std::string error;
  if (!app.start(&error)) return state.SkipWithError(error.c_str());
  std::vector<double> waits;
  std::size_t failed = 0;
  for (auto _ : state) {
    test::ReconnectingFlood flood({"127.0.0.2"}, 20, completeTls);
    std::this_thread::sleep_for(500ms);
    for (int attempt = 0; attempt < 40; ++attempt) {
      const auto started = Clock::now();
      if (app.phone(&error, 10s)) {
        waits.push_back(milliseconds(Clock::now() - started));
      } else {
        ++failed;
      }
      std::this_thread::sleep_for(100ms);
    }
    state.counters["flood_connections"] = static_cast<double>(flood.opened());
  }
  state.counters["ready_p50_ms"] = percentile(waits, 0.5);
  state.counters["ready_max_ms"] =
      waits.empty() ? 0 : *std::max_element(waits.begin(), waits.end());
  state.counters["no_ready"] = static_cast<double>(failed);
}
BENCHMARK(BM_AdmissionDuringReconnectingFlood)->Arg(0)->Arg(1)->Iterations(1)->UseRealTime();

// Whether the program still holds a connection to this local port of the phone.
bool sessionHeld(std::uint16_t phonePort) {
  const auto result = test::runProgram(
      {"/bin/ss", "-tnH", "state", "established", "( dport = :" + std::to_string(phonePort) + " )"},
      5s);
  return result.output.find(":47475") != std::string::npos;
}

// From the moment every packet of a phone is dropped to the end of its session. With a sound
// server the program pushes the volume every 2 s, so data waits unacknowledged; without one the
// connection is idle.
void BM_VanishedPhoneSessionEnd(benchmark::State& state) {
  const bool dataOutstanding = state.range(0) != 0;
  std::vector<double> ends;
  for (auto _ : state) {
    test::PrivateNetwork network;
    if (!network.error().empty()) return state.SkipWithError(network.error().c_str());
    test::PairedApp app;
    std::map<std::string, std::string> environment;
    if (!dataOutstanding) environment["PULSE_SERVER"] = "unix:/nonexistent";
    std::string error;
    if (!app.start(&error, network.launcher(), environment)) {
      return state.SkipWithError(error.c_str());
    }
    auto phone = app.phone(&error);
    if (!phone) return state.SkipWithError(error.c_str());
    std::this_thread::sleep_for(3s);
    const std::uint16_t port = phone->localPort();
    if (!network.dropTcpPort(port)) return state.SkipWithError(network.error().c_str());
    const auto dropped = Clock::now();
    while (sessionHeld(port) && Clock::now() - dropped < 180s) std::this_thread::sleep_for(250ms);
    ends.push_back(milliseconds(Clock::now() - dropped));
    app.stop();
  }
  state.counters["end_p50_s"] = percentile(ends, 0.5) / 1000;
  state.counters["end_max_s"] = *std::max_element(ends.begin(), ends.end()) / 1000;
}
BENCHMARK(BM_VanishedPhoneSessionEnd)->Arg(1)->Arg(0)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace tovrane::bench
