// Bytes from the host to an aiortc phone over one data channel, in 16 KiB messages: through the
// bridge from a loopback listener (the route's real responder), and the same kind of channel fed
// directly by the host, in the same run. The send buffer's high mark is recorded for the direct
// feed, which uses the bridge's pause threshold. Run through bench/p2p_route.sh.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "base/serial_queue.h"
#include "integration/p2p/loopback_service.h"
#include "integration/p2p/p2p_phone.h"
#include "platform/linux/tcp_stream_connector.h"
#include "reach/p2p/p2p_bridge.h"
#include "reach/p2p/p2p_peer.h"
#include "reach/p2p/relay_p2p_responder.h"
#include "reach/p2p/signal_envelope.h"
#include "reach/webrtc/gst_webrtc.h"
#include "support/ntfy_stand_in.h"

namespace tovrane::bench {
namespace {

using namespace std::chrono_literals;
using test::P2PPhone;

constexpr std::size_t kMessage = 16384;
constexpr std::size_t kBytes = 64u << 20;
const std::string kSecret(64, 'c');

std::vector<std::string> sinkArguments() {
  return {"--secret",  kSecret, "--action", "sink", "--bytes", std::to_string(kBytes),
          "--timeout", "300"};
}

void report(benchmark::State& state, const std::optional<nlohmann::json>& sink) {
  if (!sink) return state.SkipWithError("the phone received nothing");
  state.counters["MB_per_s"] = sink->value("mb_per_second", 0.0);
}

// Writes kBytes in 16 KiB writes, then holds the connection open until the link ends, so the
// bridge does not end it first.
void writeTheBytes(int connection) {
  const std::string chunk(kMessage, 'x');
  for (std::size_t sent = 0; sent < kBytes; sent += kMessage) {
    if (::write(connection, chunk.data(), chunk.size()) != static_cast<ssize_t>(kMessage)) return;
  }
  char byte;
  while (::read(connection, &byte, 1) > 0) {
  }
}

void ThroughTheBridge(benchmark::State& state) {
  test::NtfyStandIn relay;
  GstWebRtc webrtc;
  SerialQueue queue("tovrane.p2p.responder");
  TcpStreamConnector connector(queue);
  test::LoopbackService source(writeTheBytes);
  for (auto _ : state) {
    auto responder =
        RelayP2PResponder::factory(queue, connector, webrtc.factory())(P2PResponderSetup{
            .relayBaseURL = relay.baseURL(),
            .iceServers = {},
            .bridgePort = [&]() -> std::optional<std::uint16_t> { return source.port(); },
            .log = [](const std::string&) {}});
    responder->update({kSecret});
    relay.waitForOpenStreams(1);
    P2PPhone phone(relay.baseURL(), sinkArguments());
    report(state, phone.next("sink", 300s));
    responder->stop();
  }
  queue.runSync([] {});
}
BENCHMARK(ThroughTheBridge)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

double wallSeconds() { return static_cast<double>(std::time(nullptr)); }

// The host answers the phone itself through the stand-in and feeds the channel in a loop.
void FedDirectly(benchmark::State& state) {
  test::NtfyStandIn relay;
  GstWebRtc webrtc;
  SerialQueue timers("bench.timers");
  const auto keys = *P2PSignal::keys(kSecret);
  for (auto _ : state) {
    auto peer = P2PPeer::make(webrtc.factory(), {}, 5s, timers);
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    peer->setOnOpen([&] {
      std::lock_guard lock(mutex);
      open = true;
      changed.notify_all();
    });
    peer->setOnBufferDrained([&] { changed.notify_all(); });
    peer->setOnData([](std::string) {});
    peer->setOnClose([](const std::string&) {});

    P2PPhone phone(relay.baseURL(), sinkArguments());
    P2PSignal::SeenMap seen;
    const auto offer = P2PSignal::open(relay.waitForMessage(keys.topic), P2PSignal::Kind::offer,
                                       keys, wallSeconds(), seen);
    if (!offer) return state.SkipWithError("no offer");
    std::promise<P2PPeer::Answer> answered;
    peer->acceptOffer(offer->sdp, [&](P2PPeer::Answer a) { answered.set_value(std::move(a)); });
    const auto answer = answered.get_future().get();
    if (!answer.sdp) return state.SkipWithError("no answer");
    relay.store(keys.topic, *P2PSignal::seal(P2PSignal::Kind::answer, offer->session, *answer.sdp,
                                             keys, wallSeconds()));
    {
      std::unique_lock lock(mutex);
      if (!changed.wait_for(lock, 30s, [&] { return open; })) {
        return state.SkipWithError("the channel did not open");
      }
    }
    const std::string chunk(kMessage, 'x');
    std::uint64_t highest = 0;
    for (std::size_t sent = 0; sent < kBytes;) {
      const auto buffered = peer->bufferedAmount();
      highest = std::max(highest, buffered);
      if (buffered > P2PBridge::kPauseAbove) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 5ms);
        continue;
      }
      if (!peer->send(chunk)) return state.SkipWithError("a send failed");
      sent += kMessage;
    }
    report(state, phone.next("sink", 300s));
    state.counters["highest_buffered_KiB"] = static_cast<double>(highest) / 1024;
    peer->close();
  }
}
BENCHMARK(FedDirectly)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tovrane::bench
