// A phone's 2048 x 2048 JPEG photo: the JPEG to PNG work of the photo queue, and the whole way
// through a host on fakes from a phone over loopback TLS, with the longest main-queue task
// meanwhile; and the Qt clipboard taking the PNG on the X display, when there is one.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/base64.h"
#include "base/manual_queue.h"
#include "base/serial_queue.h"
#include "control/image_transcoder.h"
#include "control/photo_decoding.h"
#include "platform/linux/x11_selection_reader.h"
#include "support/fake_host_world.h"
#include "support/greeted_phone.h"
#include "support/test_phone.h"
#include "ui/qt/qt_clipboard.h"

namespace {

using namespace std::chrono_literals;
using tovrane::ManualQueue;
using tovrane::Task;
using tovrane::VirtualTime;
using SteadyClock = std::chrono::steady_clock;

constexpr int kSide = 2048;

// Something like a photograph: smooth shading with grain, which neither codec finds trivial.
tovrane::RgbaImage photograph() {
  tovrane::RgbaImage image{kSide, kSide, {}};
  image.pixels.reserve(static_cast<std::size_t>(kSide) * kSide * 4);
  std::uint32_t noise = 2463534242u;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      noise ^= noise << 13;
      noise ^= noise >> 17;
      noise ^= noise << 5;
      const int grain = static_cast<int>(noise % 17) - 8;
      const auto channel = [&](int base) {
        return static_cast<std::uint8_t>(std::clamp(base + grain, 0, 255));
      };
      image.pixels.insert(image.pixels.end(), {channel(x * 255 / kSide), channel(y * 255 / kSide),
                                               channel(128 + ((x / 64 + y / 64) % 2) * 60), 255});
    }
  }
  return image;
}

const std::string& photoBase64() {
  static const std::string data =
      tovrane::base64Encode(*tovrane::image_transcoder::encode(photograph(), "jpeg"));
  return data;
}

void PhotoJpegToPng2048(benchmark::State& state) {
  const std::string& data = photoBase64();
  std::size_t pngBytes = 0;
  for (auto _ : state) {
    const auto png = tovrane::decodePhotoToPNG(data, "jpeg");
    if (!png) state.SkipWithError("the photo did not decode");
    pngBytes = png ? png->size() : 0;
  }
  state.counters["jpeg_base64_bytes"] = static_cast<double>(data.size());
  state.counters["png_bytes"] = static_cast<double>(pngBytes);
}
BENCHMARK(PhotoJpegToPng2048)->Unit(benchmark::kMillisecond)->UseRealTime();

// The main queue of the host, on a thread of its own that keeps virtual time in step with real
// time, noting the longest task it ran.
class TimedMainQueue final : public tovrane::MainQueue {
 public:
  TimedMainQueue() : pacer_([this] { pace(); }) {}
  ~TimedMainQueue() override {
    stop_ = true;
    pacer_.join();
  }
  void post(Task task) override { queue_.post(timed(std::move(task))); }
  void postAfter(std::chrono::nanoseconds delay, Task task) override {
    queue_.postAfter(delay, timed(std::move(task)));
  }
  void runSync(Task task) override { queue_.runSync(std::move(task)); }
  bool isCurrent() const override { return queue_.isCurrent(); }
  std::chrono::nanoseconds longest() const { return longest_; }

 private:
  Task timed(Task task) {
    return [this, task = std::move(task)] {
      const auto start = SteadyClock::now();
      task();
      longest_ = std::max(longest_.load(), std::chrono::nanoseconds(SteadyClock::now() - start));
    };
  }
  void pace() {
    while (!stop_) {
      const auto before = SteadyClock::now();
      std::this_thread::sleep_for(200us);
      time_.advance(SteadyClock::now() - before);
    }
    time_.runUntilIdle();
  }

  VirtualTime time_;
  ManualQueue queue_{time_};
  std::atomic<std::chrono::nanoseconds> longest_{};
  std::atomic<bool> stop_{false};
  std::thread pacer_;
};

// From the phone's "clipboardImage" to its "imageResult": the photo queue's decoding, and the
// main queue's checks and paste on the fake desktop between host-queue steps on real threads. A
// new phone each time, so no spacing applies.
void PhotoThroughTheHost2048(benchmark::State& state) {
  TimedMainQueue mainQueue;
  tovrane::SerialQueue photoQueue("bench.photo");
  tovrane::test::FakeHostWorld world(tovrane::test::FakeHostWorld::Transport::loopbackTls, false,
                                     [&](tovrane::test::FakeHostWorld& w) {
                                       w.realMainQueue = &mainQueue;
                                       w.realPhotoQueue = &photoQueue;
                                       tovrane::WindowFacts window;
                                       window.id = 7;
                                       window.pid = 4242;
                                       w.windowServer.setWindows({window});
                                       w.windowServer.setActiveWindow(7);
                                     });
  const std::uint16_t port = world.tlsPort();
  const std::string& data = photoBase64();
  for (auto _ : state) {
    state.PauseTiming();
    auto phone = tovrane::test::greetedPhone(port, world.device);
    if (!phone) {
      state.SkipWithError("no session");
      break;
    }
    state.ResumeTiming();
    phone->sendCommand({{"type", "clipboardImage"},
                        {"requestID", "6F9619FF-8B86-4011-B42D-00C04FC964FF"},
                        {"format", "jpeg"},
                        {"data", data}},
                       30s);
    const auto reply = phone->waitForType("imageResult", 30s);
    if (!reply || !(*reply)["success"].get<bool>()) {
      state.SkipWithError("the photo was not pasted");
      break;
    }
    state.PauseTiming();
    phone->close();
    state.ResumeTiming();
  }
  state.counters["longest_main_task_ms"] =
      std::chrono::duration<double, std::milli>(mainQueue.longest()).count();
  photoQueue.drainAndStop(5s);
}
BENCHMARK(PhotoThroughTheHost2048)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The main-queue step that the fake desktop leaves out: the Qt clipboard taking the 2048 x 2048
// photo's PNG on the X display.
void QtClipboardTakesThePng2048(benchmark::State& state) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    state.SkipWithError("skipped: DISPLAY is not set (start Xvfb and export DISPLAY)");
    return;
  }
  static int argc = 1;
  static char name[] = "photo_insertion_bench";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  // Only writes are measured: the reader never connects.
  VirtualTime time;
  ManualQueue readsQueue{time};
  tovrane::X11SelectionReader reader(readsQueue);
  tovrane::QtClipboard clipboard(reader);
  const auto png = tovrane::decodePhotoToPNG(photoBase64(), "jpeg");
  for (auto _ : state) {
    if (!clipboard.setPng(*png)) state.SkipWithError("the clipboard refused the PNG");
  }
  state.counters["png_bytes"] = static_cast<double>(png->size());
}
BENCHMARK(QtClipboardTakesThePng2048)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
