// Bytes from the host to a phone over one data channel, 64 MiB in 16 KiB messages, with a
// webrtcbin phone as the receiver: through the bridge from a loopback listener (the route's real
// responder), and the same kind of channel fed directly by the host with the bridge's pause rule,
// alternately in the same run. The host's send buffer is read right after each send for its high
// mark. Run through bench/p2p_route.sh (it needs the P2P network namespace).
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/serial_queue.h"
#include "integration/p2p/loopback_service.h"
#include "p2p_webrtcbin_phone.h"
#include "percentile.h"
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
using Clock = std::chrono::steady_clock;

// 64 MiB divides evenly by this, into 4096 messages, so loops that step by kMessage land exactly
// on kBytes and the sink reaches its total with the last message.
constexpr std::size_t kMessage = 16384;
constexpr std::size_t kBytes = 64u << 20;
constexpr int kRounds = 3;
const std::string kSecret(64, 'c');

double wallSeconds() { return static_cast<double>(std::time(nullptr)); }

// The highest send buffer of the host's channels, read right after each send.
struct HighMark {
  std::atomic<std::uint64_t> bytes{0};
  void note(std::uint64_t amount) {
    // A failed exchange reloads seen, so the loop ends either when amount is stored or when
    // another thread has already stored one at least as high. With 100 held, note(80) writes
    // nothing and note(120) replaces it.
    for (auto seen = bytes.load(); amount > seen && !bytes.compare_exchange_weak(seen, amount);) {
    }
  }
};

// Passes each call on to the wrapped channel and samples its buffer after a send. The mark is held
// by reference, so it must outlive the channel, which others may share.
class MarkedChannel final : public WebRtcDataChannel {
 public:
  MarkedChannel(std::shared_ptr<WebRtcDataChannel> inner, HighMark& mark)
      : inner_(std::move(inner)), mark_(mark) {}
  void setEvents(Events events) override { inner_->setEvents(std::move(events)); }
  bool isOpen() const override { return inner_->isOpen(); }
  std::uint64_t bufferedAmount() const override { return inner_->bufferedAmount(); }
  bool send(std::string_view bytes) override {
    const bool sent = inner_->send(bytes);
    // Reading straight after the send catches the buffer before much of it can drain. A refused
    // send is sampled too, and its result still goes back unchanged.
    mark_.note(inner_->bufferedAmount());
    return sent;
  }
  void close() override { inner_->close(); }

 private:
  const std::shared_ptr<WebRtcDataChannel> inner_;
  HighMark& mark_;
};

class MarkedConnection final : public WebRtcConnection {
 public:
  MarkedConnection(std::unique_ptr<WebRtcConnection> inner, HighMark& mark)
      : inner_(std::move(inner)), mark_(mark) {}
  void setEvents(Events events) override {
    // The peer above must send through the wrapper or nothing would be measured, so the handler is
    // replaced with one that wraps the channel first. It captures the HighMark itself and not this
    // connection, so it does not depend on the connection's lifetime.
    events.dataChannel = [&mark = mark_, next = std::move(events.dataChannel)](
                             std::shared_ptr<WebRtcDataChannel> channel) {
      next(std::make_shared<MarkedChannel>(std::move(channel), mark));
    };
    inner_->setEvents(std::move(events));
  }
  void setRemoteOffer(const std::string& sdp, Completion done) override {
    inner_->setRemoteOffer(sdp, std::move(done));
  }
  void createAnswer(std::function<void(AnswerResult)> done) override {
    inner_->createAnswer(std::move(done));
  }
  void setLocalAnswer(const std::string& sdp, Completion done) override {
    inner_->setLocalAnswer(sdp, std::move(done));
  }
  bool gatheringIsComplete() const override { return inner_->gatheringIsComplete(); }
  std::optional<std::string> localDescription() const override {
    return inner_->localDescription();
  }
  void close() override { inner_->close(); }

 private:
  const std::unique_ptr<WebRtcConnection> inner_;
  HighMark& mark_;
};

WebRtcConnectionFactory marked(WebRtcConnectionFactory factory, HighMark& mark) {
  return [factory = std::move(factory), &mark](const std::vector<std::string>& iceServers)
             -> std::unique_ptr<WebRtcConnection> {
    auto connection = factory(iceServers);
    // A null connection is passed on as null, so the caller sees the factory's failure just as it
    // would without the wrapper.
    if (!connection) return nullptr;
    return std::make_unique<MarkedConnection>(std::move(connection), mark);
  };
}

// Counts what the phone receives, from the first message to the last of kBytes.
class Sink {
 public:
  void take(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    // The clock starts at the first arrival, which keeps signalling and connecting out of the
    // figure.
    if (count_ == 0) first_ = Clock::now();
    count_ += bytes.size();
    if (count_ >= kBytes) {
      last_ = Clock::now();
      done_.notify_all();
    }
  }
  // MB/s, or nothing when the bytes did not all come within a minute.
  std::optional<double> megabytesPerSecond() {
    std::unique_lock lock(mutex_);
    // The predicate also covers bytes that all arrived before this call, when the notification is
    // already past. The minute counts from this call, not from the first message.
    if (!done_.wait_for(lock, 60s, [this] { return count_ >= kBytes; })) return std::nullopt;
    // Decimal megabytes: 67,108,864 bytes in 0.5 s give about 134 MB/s.
    return static_cast<double>(count_) / std::chrono::duration<double>(last_ - first_).count() /
           1e6;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  std::size_t count_ = 0;
  Clock::time_point first_;
  Clock::time_point last_;
};

// Writes kBytes in 16 KiB writes, then holds the connection open until the link ends, so the
// bridge does not end it first.
void writeTheBytes(int connection) {
  const std::string chunk(kMessage, 'x');
  for (std::size_t sent = 0; sent < kBytes; sent += kMessage) {
    // A short write ends the function as an error does. The sink then stays below kBytes and
    // yields no figure.
    if (::write(connection, chunk.data(), chunk.size()) != static_cast<ssize_t>(kMessage)) return;
  }
  char byte;
  // Anything the other side sends is dropped; the loop ends when read reports the end of the
  // connection or an error.
  while (::read(connection, &byte, 1) > 0) {
  }
}

// A missing rate with an empty failure means that the link came up but the bytes did not all
// arrive within the sink's minute.
struct Figure {
  std::optional<double> megabytesPerSecond;
  std::uint64_t highestBuffered = 0;
  std::string failure;
};

Figure throughTheBridge(GstWebRtc& webrtc) {
  test::NtfyStandIn relay;
  SerialQueue queue("tovrane.p2p.responder");
  TcpStreamConnector connector;
  test::LoopbackService source(writeTheBytes);
  HighMark mark;
  Figure figure;
  {
    // The responder lives in an inner scope because it uses the queue, connector, source and mark
    // declared outside, which must still exist while it shuts down.
    auto responder = RelayP2PResponder::factory(queue, connector, marked(webrtc.factory(), mark))(
        P2PResponderSetup{
            .relayBaseURL = relay.baseURL(),
            .iceServers = {},
            .bridgePort = [&]() -> std::optional<std::uint16_t> { return source.port(); },
            .log = [](const std::string&) {}});
    responder->update({kSecret});
    if (!relay.waitForOpenStreams(1)) figure.failure = "the responder did not subscribe";
    // Declared before the phone, so the phone, whose callback writes into the sink, is destroyed
    // first.
    Sink sink;
    if (figure.failure.empty()) {
      WebrtcbinPhone phone(relay, kSecret, [&](std::string_view bytes) { sink.take(bytes); });
      if (phone.connect()) {
        figure.megabytesPerSecond = sink.megabytesPerSecond();
      } else {
        figure.failure = phone.failure();
      }
    }
    responder->stop();
  }
  // An empty task run through the serial queue waits for the work queued ahead of it, so the
  // responder's last tasks are done before the mark is read and the locals go away.
  queue.runSync([] {});
  figure.highestBuffered = mark.bytes.load();
  return figure;
}

// The bench answers the phone itself through the stand-in and feeds the channel in a loop,
// pausing as the bridge does: above kPauseAbove until the drain report.
Figure fedDirectly(GstWebRtc& webrtc) {
  test::NtfyStandIn relay;
  SerialQueue timers("bench.timers");
  HighMark mark;
  Figure figure;
  const auto keys = *P2PSignal::keys(kSecret);
  // The same marking wrapper as on the bridge's path, so both highest-buffer figures are taken in
  // the same way.
  auto peer = P2PPeer::make(marked(webrtc.factory(), mark), {}, 5s, timers);
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  bool drained = false;
  peer->setOnOpen([&] {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  });
  peer->setOnBufferDrained([&] {
    std::lock_guard lock(mutex);
    drained = true;
    changed.notify_all();
  });
  peer->setOnData([](std::string) {});
  peer->setOnClose([](const std::string&) {});

  Sink sink;
  WebrtcbinPhone phone(relay, kSecret, [&](std::string_view bytes) { sink.take(bytes); });
  // connect() needs the answer that this thread sends further down, so it runs on a thread of its
  // own. Called here directly, it would wait for an answer that could not come.
  auto connecting = std::async(std::launch::async, [&] { return phone.connect(); });
  P2PSignal::SeenMap seen;
  const auto offer = P2PSignal::open(relay.waitForMessage(keys.topic), P2PSignal::Kind::offer,
                                     keys, wallSeconds(), seen);
  std::promise<P2PPeer::Answer> answered;
  if (offer) {
    peer->acceptOffer(offer->sdp, [&](P2PPeer::Answer a) { answered.set_value(std::move(a)); });
    // Blocks until the peer reports its answer, which keeps the promise alive for the callback
    // that refers to it.
    const auto answer = answered.get_future().get();
    if (answer.sdp) {
      relay.store(keys.topic, *P2PSignal::seal(P2PSignal::Kind::answer, offer->session,
                                               *answer.sdp, keys, wallSeconds()));
    }
  }
  // Joins the connecting thread. If no offer was opened or no answer was made, nothing was stored
  // for the phone, and its own failure text is what gets reported.
  if (!connecting.get()) {
    figure.failure = phone.failure();
  } else {
    {
      std::unique_lock lock(mutex);
      // The phone being connected does not mean that the host's open callback has run. The flag
      // keeps an opening that came before this wait.
      changed.wait_for(lock, 10s, [&] { return open; });
    }
    const std::string chunk(kMessage, 'x');
    for (std::size_t sent = 0; sent < kBytes;) {
      if (peer->bufferedAmount() > P2PBridge::kPauseAbove) {
        std::unique_lock lock(mutex);
        // The flag is cleared before the buffer is read again. If the buffer drained just before
        // the clearing, the second reading is already low and the wait is skipped; a later report
        // needs the mutex, so it cannot slip in between that reading and the wait.
        drained = false;
        if (peer->bufferedAmount() > kChannelDrainedAmount) {
          changed.wait_for(lock, 50ms, [&] { return drained; });
        }
        // Back to the first test without sending, so neither a drain report nor the 50 ms limit
        // lets a message out while the buffer is still above the pause mark.
        continue;
      }
      if (!peer->send(chunk)) {
        figure.failure = "a send failed";
        break;
      }
      // Counted only after a successful send, so a pass that paused does not use up a message.
      sent += kMessage;
    }
    if (figure.failure.empty()) figure.megabytesPerSecond = sink.megabytesPerSecond();
  }
  // The peer was declared before the mutex, the condition variable and the flags that its
  // callbacks use, so it would outlive them on return. It is closed while they still exist.
  peer->close();
  figure.highestBuffered = mark.bytes.load();
  return figure;
}

void BridgeVersusDirect(benchmark::State& state) {
  GstWebRtc webrtc;
  std::vector<double> bridge;
  std::vector<double> direct;
  std::uint64_t bridgeHighest = 0;
  std::uint64_t directHighest = 0;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      const auto fed = fedDirectly(webrtc);
      const auto bridged = throughTheBridge(webrtc);
      // One missing figure ends the whole run, since a ratio needs both paths. The message carries
      // both failure texts, either of which may be empty.
      if (!fed.megabytesPerSecond || !bridged.megabytesPerSecond) {
        return state.SkipWithError(("the phone did not receive everything: " + fed.failure + " " +
                                    bridged.failure)
                                       .c_str());
      }
      direct.push_back(*fed.megabytesPerSecond);
      bridge.push_back(*bridged.megabytesPerSecond);
      // The buffer figures keep the worst value over all rounds, while the rates are reduced to a
      // median.
      directHighest = std::max(directHighest, fed.highestBuffered);
      bridgeHighest = std::max(bridgeHighest, bridged.highestBuffered);
    }
  }
  const double bridgeMedian = percentile(bridge, 0.5);
  const double directMedian = percentile(direct, 0.5);
  state.counters["bridge_MB_per_s"] = bridgeMedian;
  state.counters["direct_MB_per_s"] = directMedian;
  // At 96 MB/s through the bridge and 120 directly this is 0.8: the bridge delivers 80 % of the
  // direct rate.
  state.counters["bridge_to_direct"] = bridgeMedian / directMedian;
  state.counters["bridge_highest_buffered_KiB"] = static_cast<double>(bridgeHighest) / 1024;
  state.counters["direct_highest_buffered_KiB"] = static_cast<double>(directHighest) / 1024;
  state.counters["rounds"] = static_cast<double>(bridge.size());
}
// One iteration already holds kRounds transfers on each path, so the counters carry the result and
// the reported time is that of the whole run.
BENCHMARK(BridgeVersusDirect)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tovrane::bench
