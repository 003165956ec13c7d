// A phone's "move" through the host to the X server on $DISPLAY: the time from the line reaching
// the host until an X client sees the pointer motion (p50 and p99), also while another phone
// types a long text, and how many flushes, each
// one XTest motion and one "cursor" reply, a burst of 100 moves costs; and the display-list read
// each reply adds in the app.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/manual_queue.h"
#include "base/utf8.h"
#include "host/protocol/command_rate_limiter.h"
#include "percentile.h"
#include "platform/linux/xrandr_display_source.h"
#include "platform/linux/xtest_input_injector.h"
#include "support/fake_host_world.h"
#include "support/greeted_phone.h"
#include "support/seeded_device.h"
#include "support/test_phone.h"
#include "support/virtual_time_pacer.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include "motion_watcher.h"

namespace tovrane {
namespace {

using test::FakeConnection;
using test::FakeHostWorld;
using SteadyClock = std::chrono::steady_clock;

using bench::MotionWatcher;
using bench::percentile;

// A host on fakes and virtual time whose input goes to the X server through XTest, with one
// authenticated phone on a fake connection.
struct MovingPhone {
  MovingPhone()
      : injector(injectorQueue),
        world(FakeHostWorld::Transport::fake, false, [this](FakeHostWorld& w) {
          w.realInjector = &injector;
          w.displays.setDisplays({{1, "Xvfb", {0, 0, 1920, 1080}, 60, true}});
        }) {
    connection = world.connect();
    world.deliver(*connection, "{\"type\":\"hello\",\"token\":\"" + world.device.token +
                                   "\",\"clientID\":\"" + world.device.id + "\"}\n");
    peer = world.host->peerFor(*connection);
  }

  // The lines of `count` moves by (dx, dy), in one piece as one receive delivers them.
  std::string moveLines(int count, double dx, double dy) {
    std::string lines;
    for (int i = 0; i < count; ++i) {
      lines += nlohmann::json{{"type", "move"},
                              {"dx", dx},
                              {"dy", dy},
                              {"cursorSequence", ++cursorSequence},
                              {"token", world.device.token},
                              {"sessionID", peer->sessionID},
                              {"requestSequence", ++requestSequence}}
                   .dump();
      lines += '\n';
    }
    return lines;
  }
  // Hands the bytes to the host and runs its queues until idle; a fresh line budget first, so
  // the rate limiter measures nothing here.
  void deliver(std::string bytes) {
    peer->limiter = CommandRateLimiter(world.time.clock().uptimeSeconds());
    world.deliver(*connection, std::move(bytes));
  }
  std::size_t cursorReplies() const {
    const auto types = connection->sentTypes();
    return static_cast<std::size_t>(std::count(types.begin(), types.end(), "cursor"));
  }

  VirtualTime injectorTime;
  ManualQueue injectorQueue{injectorTime};
  XTestInputInjector injector;
  FakeHostWorld world;
  std::shared_ptr<FakeConnection> connection;
  std::shared_ptr<Peer> peer;
  std::int64_t cursorSequence = 0;
  std::int64_t requestSequence = 0;
};

bool haveDisplay(benchmark::State& state) {
  const char* display = std::getenv("DISPLAY");
  if (display != nullptr && *display != '\0') return true;
  state.SkipWithError("skipped: DISPLAY is not set (start Xvfb and export DISPLAY)");
  return false;
}

void BM_MoveLineToXMotion(benchmark::State& state) {
  if (!haveDisplay(state)) return;
  MotionWatcher watcher;
  MovingPhone phone;
  if (!watcher.ok() || !phone.injector.canInject()) {
    state.SkipWithError("skipped: no X display with XTEST");
    return;
  }
  phone.injector.moveTo({960, 540});
  int x = 960;
  std::vector<double> micros;
  for (auto _ : state) {
    const int step = micros.size() % 2 == 0 ? 1 : -1;
    const std::string line = phone.moveLines(1, step, 0);
    const auto start = SteadyClock::now();
    phone.deliver(line);
    if (!watcher.waitForMotionTo(x + step, 540)) {
      state.SkipWithError("the motion never reached the X client");
      return;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count());
    x += step;
  }
  state.counters["p50_us"] = percentile(micros, 0.50);
  state.counters["p99_us"] = percentile(micros, 0.99);
}
BENCHMARK(BM_MoveLineToXMotion)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same "move" line to X motion, over loopback TLS, while another phone's 20,000-character
// CJK "text" is being typed: the host queue on its own thread, the main queue on another whose
// virtual time keeps pace with real time.
void BM_MoveLineToXMotionWhileAnotherPhoneTypes(benchmark::State& state) {
  if (!haveDisplay(state)) return;
  using namespace std::chrono_literals;
  MotionWatcher watcher;
  VirtualTime injectorTime;
  ManualQueue injectorQueue(injectorTime);
  XTestInputInjector injector(injectorQueue);
  if (!watcher.ok() || !injector.canInject()) {
    state.SkipWithError("skipped: no X display with XTEST");
    return;
  }
  test::SeededDevice typist;
  FakeHostWorld world(FakeHostWorld::Transport::loopbackTls, false, [&](FakeHostWorld& w) {
    w.realInjector = &injector;
    w.displays.setDisplays({{1, "Xvfb", {0, 0, 1920, 1080}, 60, true}});
    typist = test::seedPairedDevice(w.secrets, "7A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D", "Typist");
  });
  auto mainThread = std::make_unique<test::VirtualTimePacer>(world.time);
  auto mover = test::greetedPhone(world.tlsPort(), world.device);
  auto typer = test::greetedPhone(world.tlsPort(), typist);
  if (!mover || !typer) {
    mainThread.reset();
    state.SkipWithError("a phone could not connect");
    return;
  }
  std::string text;
  for (char32_t c = 0x4E00; c < 0x4E00 + 20000; ++c) utf8::append(text, c);
  typer->sendCommand({{"type", "text"}, {"text", text}});
  std::this_thread::sleep_for(200ms);  // typing is under way
  injector.moveTo({960, 540});
  int x = 960;
  std::vector<double> micros;
  for (auto _ : state) {
    const int step = micros.size() % 2 == 0 ? 1 : -1;
    const auto start = SteadyClock::now();
    mover->sendCommand({{"type", "move"}, {"dx", step}, {"dy", 0}});
    if (!watcher.waitForMotionTo(x + step, 540)) {
      state.SkipWithError("the motion never reached the X client");
      break;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count());
    x += step;
    mover->waitForType("cursor", 1s);  // read, so the host's replies never back up
    std::this_thread::sleep_for(5ms);  // a phone sends moves some milliseconds apart
  }
  mover->close();
  typer->close();
  mainThread.reset();
  state.counters["p50_us"] = percentile(micros, 0.50);
  state.counters["p99_us"] = percentile(micros, 0.99);
}
BENCHMARK(BM_MoveLineToXMotionWhileAnotherPhoneTypes)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Iterations(1000);

// 100 moves that reach the host in one receive, before the main queue runs once.
void BM_HundredMovesInOneBurst(benchmark::State& state) {
  if (!haveDisplay(state)) return;
  MovingPhone phone;
  if (!phone.injector.canInject()) {
    state.SkipWithError("skipped: no X display with XTEST");
    return;
  }
  phone.injector.moveTo({960, 540});
  std::int64_t bursts = 0;
  const std::size_t before = phone.cursorReplies();
  for (auto _ : state) {
    // Back and forth by 100 px, one burst each way.
    phone.deliver(phone.moveLines(100, bursts % 2 == 0 ? 1 : -1, 0));
    ++bursts;
  }
  state.counters["flushes_per_100_moves"] =
      static_cast<double>(phone.cursorReplies() - before) / static_cast<double>(bursts);
  state.SetItemsProcessed(bursts * 100);
}
BENCHMARK(BM_HundredMovesInOneBurst)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Every "cursor" reply reads the captured display's bounds from the desktop's display list:
// what one read of the XRandR list costs on top of the figures above (they use a fixed list).
void BM_ReadDisplayList(benchmark::State& state) {
  if (!haveDisplay(state)) return;
  VirtualTime time;
  ManualQueue main(time);
  XrandrDisplaySource displays(main);
  for (auto _ : state) benchmark::DoNotOptimize(displays.activeDisplays());
}
BENCHMARK(BM_ReadDisplayList)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace tovrane
