// What typing text that no key of the layout carries costs the window manager: every keymap
// change reaches every X client as a MappingNotify, and openbox spends tens of milliseconds of
// CPU on each. 1,000 distinct CJK characters go through the text typist and the XTest injector
// into a GTK text view on $DISPLAY (the fixture of the typing tests); the window manager is the
// one that announces itself on the root window (openbox's _OPENBOX_PID, else the EWMH check
// window's _NET_WM_PID). Reported: the MappingNotify count, the window manager's CPU time from
// the first key until it went idle, and how long after the text it went idle (idle: less than
// 10 ms of CPU in 200 ms).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "base/clock.h"
#include "base/manual_queue.h"
#include "base/utf8.h"
#include "control/text_typist.h"
#include "platform/linux/xtest_input_injector.h"
#include "support/mapping_notify_counter.h"
#include "support/text_view_window.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tovrane {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr int kCharacters = 1000;

std::optional<unsigned long> cardinalProperty(Display* display, Window window, const char* name) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False,
                         AnyPropertyType, &type, &format, &count, &after, &data) != Success ||
      data == nullptr) {
    return std::nullopt;
  }
  std::optional<unsigned long> value;
  if (count == 1 && format == 32) value = *reinterpret_cast<unsigned long*>(data);
  XFree(data);
  return value;
}

// The process id of the window manager running on $DISPLAY.
std::optional<pid_t> windowManagerPid() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return std::nullopt;
  const Window root = DefaultRootWindow(display);
  std::optional<unsigned long> pid = cardinalProperty(display, root, "_OPENBOX_PID");
  if (!pid) {
    if (const auto check = cardinalProperty(display, root, "_NET_SUPPORTING_WM_CHECK")) {
      pid = cardinalProperty(display, static_cast<Window>(*check), "_NET_WM_PID");
    }
  }
  XCloseDisplay(display);
  if (!pid) return std::nullopt;
  return static_cast<pid_t>(*pid);
}

// User and system CPU time the process has used so far.
std::chrono::nanoseconds processCpu(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // Fields after the command name, which ends at the last ')': state is field 3, utime 14.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index == 14) utime = std::stoull(field);
    if (index == 15) stime = std::stoull(field);
  }
  const double tick = 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  return std::chrono::nanoseconds(
      static_cast<long long>(static_cast<double>(utime + stime) * tick * 1e9));
}

std::string distinctCjk(int count) {
  std::string text;
  for (char32_t c = 0x4E00; c < 0x4E00 + static_cast<char32_t>(count); ++c) utf8::append(text, c);
  return text;
}

void BM_CjkTextWindowManagerCost(benchmark::State& state) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    state.SkipWithError("skipped: DISPLAY is not set (start Xvfb + openbox and export DISPLAY)");
    return;
  }
  const auto wm = windowManagerPid();
  if (!wm) {
    state.SkipWithError("skipped: no window manager announces its process id on $DISPLAY");
    return;
  }
  setenv("TOVRANE_SOURCE_DIR", TOVRANE_SOURCE_PATH, 0);
  const std::string text = distinctCjk(kCharacters);
  VirtualTime time;
  ManualQueue main(time);
  XTestInputInjector injector(main);
  if (!injector.canInject()) {
    state.SkipWithError("skipped: no X display with XTEST");
    return;
  }
  for (auto _ : state) {
    test::TextViewWindow window;
    if (!window.focused()) {
      state.SkipWithError("the GTK text view never got the keyboard focus");
      return;
    }
    test::MappingNotifyCounter notifies;
    const int notifiesBefore = notifies.count();
    const auto cpuBefore = processCpu(*wm);
    const auto start = SteadyClock::now();
    {
      TextTypist typist(injector, main, SystemClock::shared());
      typist.type("AAAAAAAA-0000-4000-8000-000000000001", text);
      auto last = SteadyClock::now();
      while (!typist.idle()) {
        const auto now = SteadyClock::now();
        time.advance(now - last);
        last = now;
        std::this_thread::sleep_for(200us);
      }
    }
    const auto typed = SteadyClock::now();
    // Idle: the first 200 ms after the text in which the window manager used less than 10 ms.
    // Watched on past the restore of the lent keycodes, which counts in the totals.
    std::optional<SteadyClock::duration> busyAfterText;
    auto previous = processCpu(*wm);
    while (SteadyClock::now() - typed < XTestInputInjector::kRemapHold + 1s) {
      std::this_thread::sleep_for(200ms);
      time.advance(200ms);
      const auto cpu = processCpu(*wm);
      if (!busyAfterText && cpu - previous < 10ms)
        busyAfterText = SteadyClock::now() - 200ms - typed;
      previous = cpu;
    }
    state.counters["exact"] = window.textOnceEquals(text) == text ? 1 : 0;
    state.counters["mapping_notifies"] = notifies.count() - notifiesBefore;
    state.counters["typing_s"] = std::chrono::duration<double>(typed - start).count();
    state.counters["wm_cpu_s"] = std::chrono::duration<double>(previous - cpuBefore).count();
    state.counters["wm_busy_after_text_s"] =
        std::chrono::duration<double>(busyAfterText.value_or(SteadyClock::now() - typed)).count();
  }
  time.advance(XTestInputInjector::kRemapHold);
}
BENCHMARK(BM_CjkTextWindowManagerCost)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace tovrane
