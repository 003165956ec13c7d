// Typing speed against the X server on $DISPLAY, and how many flushes relative moves cost.
// Typing goes to a window of this program that takes the focus and listens to nothing, so the
// keys reach no application even on a developer's own desktop.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/manual_queue.h"
#include "control/relative_move_coalescer.h"
#include "control/remote_pointer_controller.h"
#include "platform/fake/fake_input_injector.h"
#include "platform/linux/xtest_input_injector.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

namespace tovrane {
namespace {

// A focused window without event selection: key events end there.
class KeySink {
 public:
  KeySink() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) return;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, 64, 64, 0, CopyFromParent,
                            InputOnly, CopyFromParent, CWOverrideRedirect, &attributes);
    XMapRaised(display_, window_);
    XSync(display_, False);
    XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
  }
  ~KeySink() {
    if (display_ == nullptr) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }

 private:
  Display* display_;
  Window window_ = 0;
};

// Types `chunks` in turn, 20 UTF-16 units each, and waits until the server has handled them.
void typeChunks(benchmark::State& state, const std::vector<std::u16string>& chunks) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    state.SkipWithError("skipped: DISPLAY is not set (start Xvfb and export DISPLAY)");
    return;
  }
  KeySink sink;
  VirtualTime time;
  ManualQueue main(time);
  XTestInputInjector injector(main);
  if (!sink.ok() || !injector.canInject()) {
    state.SkipWithError("skipped: no X display with XTEST");
    return;
  }
  std::size_t next = 0;
  std::int64_t characters = 0;
  for (auto _ : state) {
    const std::u16string& chunk = chunks[next++ % chunks.size()];
    injector.typeText(chunk);
    benchmark::DoNotOptimize(injector.pointerLocation());  // a round trip: all handled
    characters += static_cast<std::int64_t>(chunk.size());
  }
  state.SetItemsProcessed(characters);
  time.advance(XTestInputInjector::kRemapHold);  // give the spare keycodes back
}

void BM_TypeAscii(benchmark::State& state) {
  typeChunks(state, {u"abcdefghijklmnopqrst", u"Hello, World! 12345."});
}
BENCHMARK(BM_TypeAscii)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Forty CJK characters that no keymap of the test server has: with 19 spare keycodes every
// character needs a keymap change of its own.
void BM_TypeRemapped(benchmark::State& state) {
  std::u16string all;
  for (char16_t c = 0x4E00; c < 0x4E00 + 40; ++c) all += c;
  typeChunks(state, {all.substr(0, 20), all.substr(20, 20)});
}
BENCHMARK(BM_TypeRemapped)->Unit(benchmark::kMicrosecond)->UseRealTime();

// 100 "move" commands between two runs of the main thread, from one or two phones, applied
// through the pointer controller on the fake injector.
void BM_CoalesceHundredMoves(benchmark::State& state) {
  const int phones = static_cast<int>(state.range(0));
  const Uuid ids[] = {*Uuid::parse("AAAAAAAA-0000-4000-8000-000000000001"),
                      *Uuid::parse("BBBBBBBB-0000-4000-8000-000000000002")};
  VirtualTime time;
  ManualQueue main(time);
  FakeInputInjector injector;
  RemotePointerController pointer(injector, time.clock(), main);
  std::int64_t flushes = 0;
  RelativeMoveCoalescer moves(main, [&](const Uuid& phone, PendingMove move) {
    ++flushes;
    benchmark::DoNotOptimize(pointer.moveBy(phone, move.dx, move.dy));
  });
  std::int64_t rounds = 0;
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) moves.queueRelativeMove(ids[i % phones], i, 1.5, -0.5);
    time.runUntilIdle();
    injector.clearEvents();
    ++rounds;
  }
  state.counters["flushes_per_100_moves"] =
      benchmark::Counter(static_cast<double>(flushes) / static_cast<double>(rounds));
  state.SetItemsProcessed(rounds * 100);
}
BENCHMARK(BM_CoalesceHundredMoves)->Arg(1)->Arg(2);

}  // namespace
}  // namespace tovrane
