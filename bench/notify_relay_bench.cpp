// The notification relay with real processes: from the start of the helper, as an agent's hook
// runs it, until a phone on loopback TLS reads "notify" (p50 and p95), beside the bare cost of
// the same netcat writing into a socat sink in the same run (goal: p50 within 5 ms of it); and
// a burst of 40 distinct messages, of which the limiter lets exactly 30 through, with the time
// the relay is busy with them.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/asio_main_queue.h"
#include "base/clock.h"
#include "host/notify_fan_out.h"
#include "notify/notify_helper.h"
#include "notify/socket_notify_relay.h"
#include "percentile.h"
#include "support/fake_host_world.h"
#include "support/greeted_phone.h"
#include "support/notify/relay_harness.h"
#include "support/run_program.h"
#include "support/spawned_process.h"
#include "support/test_dirs.h"
#include "support/test_phone.h"
#include "support/virtual_time_pacer.h"

namespace tovrane {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

double millisecondsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

// The limiter's clock, running a thousand times fast: a run of many iterations would otherwise
// meet the limit of 30 a minute after 30 messages.
class FastClock final : public Clock {
 public:
  WallTime wallNow() const override { return SystemClock::shared().wallNow(); }
  std::chrono::nanoseconds uptime() const override { return SystemClock::shared().uptime() * 1000; }
  std::chrono::nanoseconds continuous() const override {
    return SystemClock::shared().continuous();
  }
};

// A host on loopback TLS with a phone that asked for "other" notifications, and a relay in a
// temporary home that hands its messages to the host, as the program wires them.
struct RelayToPhone {
  RelayToPhone() {
    relayMainThread = std::thread([this] { relayMain.run(); });
    relay.setDeliver(notificationDelivery(world.host));
    relay.start();
    if (!relay.waitUntilStarted(10s)) return;
    phone = test::greetedPhone(world.tlsPort(), world.device);
    if (!phone || !phone->sendCommand({{"type", "notifyPrefs"}, {"sources", {"other"}}}) ||
        !phone->waitForType("notifyPrefs")) {
      phone.reset();
    }
  }
  ~RelayToPhone() {
    if (phone) phone->close();
    relay.stop();
    relayMain.stop();
    relayMainThread.join();
  }

  test::TempDir home;
  test::FakeHostWorld world{test::FakeHostWorld::Transport::loopbackTls};
  test::VirtualTimePacer hostMain{world.time};
  FastClock limiterClock;
  AsioMainQueue relayMain;
  std::thread relayMainThread;
  SocketNotifyRelay relay{NotifyFolder::inHome(home.path()), relayMain, limiterClock};
  std::unique_ptr<test::TestPhone> phone;
};

void BM_HelperStartToNotifyAtPhone(benchmark::State& state) {
  RelayToPhone world;
  if (!world.phone) {
    state.SkipWithError("the relay or the phone did not start");
    return;
  }
  // The bare way: the helper's netcat into a sink that only reads.
  test::TempDir sinkFolder;
  const auto sink = (sinkFolder.path() / "sink.sock").string();
  test::SpawnedProcess socat(
      {"/usr/bin/socat", "-u", "UNIX-LISTEN:" + sink + ",fork", "GOPEN:/dev/null"});
  for (int i = 0; i < 500 && !std::filesystem::exists(sink); ++i) std::this_thread::sleep_for(10ms);
  if (!std::filesystem::exists(sink)) {
    state.SkipWithError("socat did not listen");
    return;
  }
  const std::string bare =
      "printf 'source:other\\nbench' | /usr/bin/nc.openbsd -N -U -w 2 '" + sink + "'";

  const auto helper = NotifyFolder::inHome(world.home.path()).helperPath().string();
  const std::map<std::string, std::string> env{{"HOME", world.home.path().string()}};
  std::vector<double> helperRuns;
  std::vector<double> bareRuns;
  // Each iteration runs both, so a change of the machine's load weighs on both alike.
  for (auto _ : state) {
    const std::string text = "bench " + std::to_string(helperRuns.size());
    auto start = SteadyClock::now();
    test::runProgram({"dash", helper, "other", text}, 10s, env);
    const auto notify = world.phone->waitForType("notify", 5s);
    if (!notify || (*notify)["body"] != text) {
      state.SkipWithError("a notification did not arrive");
      return;
    }
    helperRuns.push_back(millisecondsSince(start));
    start = SteadyClock::now();
    test::runProgram({"dash", "-c", bare}, 10s);
    bareRuns.push_back(millisecondsSince(start));
  }
  state.counters["helper_p50_ms"] = bench::percentile(helperRuns, 0.50);
  state.counters["helper_p95_ms"] = bench::percentile(helperRuns, 0.95);
  state.counters["bare_p50_ms"] = bench::percentile(bareRuns, 0.50);
  state.counters["bare_p95_ms"] = bench::percentile(bareRuns, 0.95);
}
BENCHMARK(BM_HelperStartToNotifyAtPhone)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(200);

// 40 clients connect at once, each with its own message: the limiter passes 30. The time is
// from their start until the relay has closed the last connection.
void BM_BurstOfFortyDistinctMessages(benchmark::State& state) {
  constexpr int kClients = 40;
  std::size_t delivered = 0;
  std::vector<double> busy;
  for (auto _ : state) {
    state.PauseTiming();
    test::RelayHarness harness;
    if (!harness.start()) {
      state.SkipWithError("the relay did not start");
      return;
    }
    const auto socket = harness.folder().socketPath();
    std::atomic<bool> go{false};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
      clients.emplace_back([&, i] {
        while (!go) std::this_thread::yield();
        test::sendToRelay(socket, "source:other\nmessage " + std::to_string(i));
      });
    }
    state.ResumeTiming();
    const auto start = SteadyClock::now();
    go = true;
    for (auto& client : clients) client.join();
    busy.push_back(millisecondsSince(start));
    state.PauseTiming();
    delivered = harness.runMainQueue().size();
    if (delivered != 30) {
      state.SkipWithError("the limiter did not pass exactly 30 of 40");
      return;
    }
    state.ResumeTiming();
  }
  state.counters["delivered"] = static_cast<double>(delivered);
  state.counters["busy_p50_ms"] = bench::percentile(busy, 0.50);
}
BENCHMARK(BM_BurstOfFortyDistinctMessages)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20);

}  // namespace
}  // namespace tovrane
