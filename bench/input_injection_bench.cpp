// Typing speed against the X server on $DISPLAY, the longest main-queue task while a long text
// types, and how many flushes relative moves cost.
// Typing goes to a window of this program that takes the focus and listens to nothing, so the
// keys reach no application even on a developer's own desktop.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "base/manual_queue.h"
#include "base/utf8.h"
#include "control/relative_move_coalescer.h"
#include "control/remote_pointer_controller.h"
#include "control/text_typist.h"
#include "platform/fake/fake_input_injector.h"
#include "platform/linux/xtest_input_injector.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

namespace tovrane {
namespace {

// A focused window that reads its key events and, when asked to, answers _NET_WM_PING as
// applications do (so the injector learns when keys were read), on a thread of its own.
class KeySink {
 public:
  explicit KeySink(bool answersPings = true) : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) return;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask = KeyPressMask | KeyReleaseMask;
    window_ =
        XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, 64, 64, 0, CopyFromParent,
                      InputOnly, CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
    wmProtocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
    Atom ping = XInternAtom(display_, "_NET_WM_PING", False);
    if (answersPings) XSetWMProtocols(display_, window_, &ping, 1);
    XMapRaised(display_, window_);
    XSync(display_, False);
    XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
    reader_ = std::thread([this] { read(); });
  }
  ~KeySink() {
    if (display_ == nullptr) return;
    // A message of our own ends the reader.
    Display* other = XOpenDisplay(nullptr);
    XEvent stop{};
    stop.xclient.type = ClientMessage;
    stop.xclient.window = window_;
    stop.xclient.format = 32;
    XSendEvent(other, window_, False, NoEventMask, &stop);
    XCloseDisplay(other);
    reader_.join();
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }

 private:
  void read() {
    while (true) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type != ClientMessage) continue;
      if (event.xclient.message_type != wmProtocols_) return;
      event.xclient.window = DefaultRootWindow(display_);
      XSendEvent(display_, event.xclient.window, False,
                 SubstructureNotifyMask | SubstructureRedirectMask, &event);
      XFlush(display_);
    }
  }

  Display* display_;
  Window window_ = 0;
  Atom wmProtocols_ = 0;
  std::thread reader_;
};

// Types `chunks` in turn, 20 UTF-16 units each, waiting whenever the injector asks (a spare
// keycode still settling), and waits until the server has handled them.
void typeChunks(benchmark::State& state, const std::vector<std::u16string>& chunks,
                bool answersPings = true) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    state.SkipWithError("skipped: DISPLAY is not set (start Xvfb and export DISPLAY)");
    return;
  }
  KeySink sink(answersPings);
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
    std::u16string_view chunk = chunks[next++ % chunks.size()];
    characters += static_cast<std::int64_t>(chunk.size());
    while (!chunk.empty()) {
      const TypedText typed = injector.typeText(chunk);
      chunk.remove_prefix(typed.units);
      std::this_thread::sleep_for(typed.retryAfter);
    }
    benchmark::DoNotOptimize(injector.pointerLocation());  // a round trip: all handled
  }
  state.SetItemsProcessed(characters);
  time.advance(XTestInputInjector::kRemapHold);  // give the spare keycodes back
}

void BM_TypeAscii(benchmark::State& state) {
  typeChunks(state, {u"abcdefghijklmnopqrst", u"Hello, World! 12345."});
}
BENCHMARK(BM_TypeAscii)->Unit(benchmark::kMicrosecond)->UseRealTime();

// 2,000 distinct CJK characters that no keymap of the test server has, far more than its 19
// spare keycodes: every character needs a keycode of its own, and keycodes are reused only
// after they settled.
// Argument 1: the focused application answers pings; 0: it does not, and keycodes settle by
// time alone.
void BM_TypeOffKeymap(benchmark::State& state) {
  std::vector<std::u16string> chunks;
  for (char16_t c = 0x4E00; c < 0x4E00 + 2000; c += 20) {
    std::u16string chunk;
    for (char16_t k = c; k < c + 20; ++k) chunk += k;
    chunks.push_back(chunk);
  }
  typeChunks(state, chunks, state.range(0) != 0);
}
BENCHMARK(BM_TypeOffKeymap)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The calling thread's CPU time: a task's own work, without the time other processes had the
// core (the shared build machine is often busy).
std::chrono::nanoseconds threadCpuTime() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Runs every task posted to it on another queue, noting how long the longest one took, in wall
// time and in this thread's CPU time.
class TimedQueue final : public TaskQueue {
 public:
  explicit TimedQueue(TaskQueue& inner) : inner_(inner) {}
  void post(Task task) override { inner_.post(timed(std::move(task))); }
  void postAfter(std::chrono::nanoseconds delay, Task task) override {
    inner_.postAfter(delay, timed(std::move(task)));
  }
  void runSync(Task task) override { inner_.runSync(timed(std::move(task))); }
  bool isCurrent() const override { return inner_.isCurrent(); }
  std::chrono::nanoseconds longest() const { return longest_; }
  std::chrono::nanoseconds longestCpu() const { return longestCpu_; }

 private:
  Task timed(Task task) {
    return [this, task = std::move(task)] {
      const auto start = std::chrono::steady_clock::now();
      const auto cpuStart = threadCpuTime();
      task();
      longestCpu_ = std::max(longestCpu_, threadCpuTime() - cpuStart);
      longest_ =
          std::max(longest_, std::chrono::nanoseconds(std::chrono::steady_clock::now() - start));
    };
  }
  TaskQueue& inner_;
  std::chrono::nanoseconds longest_{};
  std::chrono::nanoseconds longestCpu_{};
};

// A 20,000-character text typed by the text typist on a main queue whose virtual time keeps pace
// with real time: how long the text takes and the longest main-queue task meanwhile.
void typeLongText(benchmark::State& state, char16_t first, char16_t count) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    state.SkipWithError("skipped: DISPLAY is not set (start Xvfb and export DISPLAY)");
    return;
  }
  KeySink sink;
  VirtualTime time;
  ManualQueue main(time);
  TimedQueue timedMain(main);
  XTestInputInjector injector(main);
  if (!sink.ok() || !injector.canInject()) {
    state.SkipWithError("skipped: no X display with XTEST");
    return;
  }
  std::string text;
  for (int i = 0; i < 20000; ++i) {
    utf8::append(text, static_cast<char32_t>(first + i % count));
  }
  for (auto _ : state) {
    TextTypist typist(injector, timedMain, SystemClock::shared());
    typist.type("AAAAAAAA-0000-4000-8000-000000000001", text);
    auto last = std::chrono::steady_clock::now();
    while (!typist.idle()) {
      const auto now = std::chrono::steady_clock::now();
      time.advance(now - last);
      last = now;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  state.counters["longest_task_ms"] =
      std::chrono::duration<double, std::milli>(timedMain.longest()).count();
  state.counters["longest_task_cpu_ms"] =
      std::chrono::duration<double, std::milli>(timedMain.longestCpu()).count();
  state.SetItemsProcessed(state.iterations() * 20000);
  time.advance(XTestInputInjector::kRemapHold);
}

void BM_TypeLongAsciiTextInSlices(benchmark::State& state) { typeLongText(state, u'a', 26); }
BENCHMARK(BM_TypeLongAsciiTextInSlices)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_TypeLongCjkTextInSlices(benchmark::State& state) { typeLongText(state, 0x4E00, 20000); }
BENCHMARK(BM_TypeLongCjkTextInSlices)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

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
