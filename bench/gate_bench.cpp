// The phone protocol's front half: the cost of one line through parse, gate and validation; the
// ping round trip over loopback TLS, idle and while another phone sends 13 MB "file" lines; and
// how long one 13 MB line holds the host queue and the parse queue.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/serial_queue.h"
#include "host/message_gate.h"
#include "support/fake_host_world.h"
#include "support/greeted_phone.h"
#include "support/test_phone.h"

namespace {

using tovrane::CommandRateLimiter;
using tovrane::MessageGate;
using tovrane::test::FakeHostWorld;
using tovrane::test::TestPhone;
using SteadyClock = std::chrono::steady_clock;

double millisBetween(SteadyClock::time_point start, SteadyClock::time_point end) {
  return std::chrono::duration<double, std::milli>(end - start).count();
}

// A paired phone's session line for the command, with the session of the connection's peer.
std::string sessionLine(const FakeHostWorld& world, const tovrane::Peer& peer,
                        nlohmann::json message) {
  message["token"] = world.device.token;
  message["sessionID"] = peer.sessionID;
  message["requestSequence"] = 1;
  return message.dump();
}

void gateLine(benchmark::State& state, const nlohmann::json& command) {
  FakeHostWorld world;
  auto connection = world.connect();
  world.deliver(*connection, "{\"type\":\"hello\",\"token\":\"" + world.device.token +
                                 "\",\"clientID\":\"" + world.device.id + "\"}\n");
  const auto peer = world.host->peerFor(*connection);
  const std::string line = sessionLine(world, *peer, command);
  MessageGate gate(*world.host);
  for (auto _ : state) {
    // Each pass is a fresh sequence number and a full line budget.
    peer->lastRequestSequence = 0;
    peer->limiter = CommandRateLimiter(world.time.clock().uptimeSeconds());
    auto admitted = gate.admit(line, peer);
    if (!admitted) state.SkipWithError("the gate refused the line");
    benchmark::DoNotOptimize(admitted);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}

void GateMoveLine(benchmark::State& state) {
  gateLine(state, {{"type", "move"}, {"dx", 3.5}, {"dy", -1.25}, {"cursorSequence", 812}});
}
BENCHMARK(GateMoveLine);

void GateTextLine(benchmark::State& state) {
  gateLine(state, {{"type", "text"}, {"text", "Árvíztűrő tükörfúrógép, kérlek gépeld be ezt."}});
}
BENCHMARK(GateTextLine);

// A complete 13 MB line as it runs: the host queue's task with the last read cuts it, the parse
// queue parses it, and a host-queue task gates, validates and routes it. The time is the host
// queue's share (cut and handler); each part is a counter of its own.
void ThirteenMegabyteLine(benchmark::State& state) {
  // The parse runs on a thread of its own, so its end shows apart from the handler's.
  tovrane::SerialQueue parseQueue("bench.parse");
  FakeHostWorld world(FakeHostWorld::Transport::fake, false,
                      [&](FakeHostWorld& made) { made.realParseQueue = &parseQueue; });
  auto connection = world.connect();
  world.deliver(*connection, "{\"type\":\"hello\",\"token\":\"" + world.device.token +
                                 "\",\"clientID\":\"" + world.device.id + "\"}\n");
  const auto peer = world.host->peerFor(*connection);
  const std::string line =
      sessionLine(world, *peer,
                  {{"type", "file"}, {"name", "big.bin"}, {"data", std::string(13'000'000, 'A')}}) +
      "\n";
  const std::size_t chunk = tovrane::RemoteHost::kMaxReceiveBytes;
  const std::size_t lastStart = (line.size() - 1) / chunk * chunk;
  double cut = 0;
  double parse = 0;
  double handler = 0;
  for (auto _ : state) {
    peer->lastRequestSequence = 0;
    peer->lastFile.reset();
    for (std::size_t at = 0; at < lastStart; at += chunk) {
      world.hostQueue.runSync([&] { connection->deliver(line.substr(at, chunk)); });
    }
    const std::string last = line.substr(lastStart);
    const auto start = SteadyClock::now();
    world.hostQueue.runSync([&] { connection->deliver(last); });
    const auto cutDone = SteadyClock::now();
    // The parse task hands the message to the host queue before it ends.
    parseQueue.runSync([] {});
    const auto parseDone = SteadyClock::now();
    world.time.runUntilIdle();
    const auto handled = SteadyClock::now();
    cut += millisBetween(start, cutDone);
    parse += millisBetween(cutDone, parseDone);
    handler += millisBetween(parseDone, handled);
    state.SetIterationTime((millisBetween(start, cutDone) + millisBetween(parseDone, handled)) /
                           1000);
    world.time.advanceSeconds(11);
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["cut_ms"] = cut / iterations;
  state.counters["parse_ms"] = parse / iterations;
  state.counters["handler_ms"] = handler / iterations;
}
BENCHMARK(ThirteenMegabyteLine)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

// Round trips of "ping" on an authenticated loopback TLS session; with `loaded`, a second phone
// sends 13 MB "file" lines on its own session the whole time.
void pingRoundTrips(benchmark::State& state, bool loaded) {
  FakeHostWorld world(FakeHostWorld::Transport::loopbackTls);
  const std::uint16_t port = world.tlsPort();
  auto phone = greetedPhone(port, world.device);
  if (!phone) {
    state.SkipWithError("no session");
    return;
  }
  std::atomic<bool> stop{false};
  std::atomic<int> sentFiles{0};
  std::thread load;
  if (loaded) {
    load = std::thread([&] {
      auto other = greetedPhone(port, world.device);
      if (!other) return;
      const std::string data(13'000'000, 'A');
      while (!stop) {
        if (!other->sendCommand({{"type", "file"}, {"name", "big.bin"}, {"data", data}},
                                std::chrono::seconds(30))) {
          return;
        }
        ++sentFiles;
      }
    });
  }
  std::vector<double> micros;
  for (auto _ : state) {
    micros.clear();
    for (int i = 0; i < 300; ++i) {
      const auto start = SteadyClock::now();
      phone->sendCommand({{"type", "ping"}, {"sentAt", 1.0}});
      if (!phone->waitForType("pong", std::chrono::seconds(10))) {
        state.SkipWithError("no pong");
        break;
      }
      micros.push_back(
          std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count());
      // Stay far below the line budget of 180 per second.
      std::this_thread::sleep_for(std::chrono::milliseconds(8));
    }
  }
  stop = true;
  if (load.joinable()) load.join();
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  state.counters["files_sent"] = sentFiles.load();
}

void PingIdle(benchmark::State& state) { pingRoundTrips(state, false); }
BENCHMARK(PingIdle)->Iterations(1)->Unit(benchmark::kMillisecond);

void PingWhileAnotherPhoneSendsFiles(benchmark::State& state) { pingRoundTrips(state, true); }
BENCHMARK(PingWhileAnotherPhoneSendsFiles)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
