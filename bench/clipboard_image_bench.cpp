// "clipboardImageGet" of a 4000×3000 picture that another application (xclip) offers as PNG:
// the selection read and PNG decode on the reader's thread, the ladder's encoding, Base64 and the
// reply line, and the process's peak RSS. Run each case in a process of its own, so the peak is
// that case's, under an X desktop (scripts/test-services' start_x_desktop), e.g.
//   build/default/bench/clipboard_image_bench --benchmark_filter=Opaque
//   build/default/bench/clipboard_image_bench --benchmark_filter=Translucent
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "base/asio_main_queue.h"
#include "base/base64.h"
#include "control/image_transcoder.h"
#include "platform/linux/x11_selection_reader.h"
#include "support/run_program.h"
#include "support/spawned_process.h"
#include "support/test_dirs.h"

namespace tovrane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A photograph stand-in: smooth gradients with sensor-like noise, optionally with an alpha
// channel.
constexpr const char* kMakePicture = R"(
import sys
from PIL import Image
path, mode = sys.argv[1], sys.argv[2]
size = (4000, 3000)
image = Image.merge('RGB', (Image.radial_gradient('L').resize(size),
                            Image.effect_noise(size, 24).convert('L'),
                            Image.linear_gradient('L').resize(size)))
if mode == 'RGBA':
    image.putalpha(Image.linear_gradient('L').rotate(90).resize(size))
image.save(path, 'PNG')
)";

// On Linux ru_maxrss is counted in kilobytes, so 204800 comes out as 200. It is a high-water mark
// for the whole process and never falls, which is why two cases in one process would blur each
// other's figures.
double peakRssMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Turns the reader's callback into a blocking call. The lambda holds the promise by reference, so
// this frame has to stay until the callback has run, and get() waits for that without a time-out.
std::optional<ClipboardImage> readImage(X11SelectionReader& reader) {
  std::promise<std::optional<ClipboardImage>> read;
  reader.readImage([&](std::optional<ClipboardImage> image) { read.set_value(std::move(image)); });
  return read.get_future().get();
}

void clipboardImageGet(benchmark::State& state, const char* mode) {
  test::TempDir dir;
  const std::string file = (dir / "picture.png").string();
  const auto made = test::runProgram({"/usr/bin/python3", "-c", kMakePicture, file, mode}, 120s);
  if (made.exitCode != 0) return state.SkipWithError(("PIL: " + made.output).c_str());
  // With -quiet xclip stays in the foreground instead of forking away, so the spawned process is
  // the one that owns the selection.
  test::SpawnedProcess xclip(
      {"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-t", "image/png", "-i", file});

  // Python and xclip are child processes, and RUSAGE_SELF leaves them out of this figure.
  const double rssAtStart = peakRssMegabytes();
  AsioMainQueue mainQueue;
  // The queue needs a thread of its own because readImage blocks this one while it waits.
  std::thread mainThread([&] { mainQueue.run(); });
  X11SelectionReader reader(mainQueue);
  // xclip serves once it has read its file and taken the selection.
  bool served = false;
  // Up to 100 tries with 100 ms between them, so about 10 s plus the reads themselves. The try
  // that succeeds is a complete read, so the timed loop never holds the first one.
  for (int attempt = 0; attempt < 100 && !served; ++attempt) {
    served = readImage(reader).has_value();
    if (!served) std::this_thread::sleep_for(100ms);
  }

  double readMs = 0, encodeMs = 0;
  std::size_t replyBytes = 0;
  int width = 0;
  bool jpeg = false;
  for (auto _ : state) {
    // Checked inside the loop so that a failure breaks out to the shutdown below. Returning here
    // would destroy a joinable std::thread, which ends the process.
    if (!served) {
      state.SkipWithError("xclip did not serve the picture");
      break;
    }
    const auto start = Clock::now();
    auto image = readImage(reader);
    const auto read = Clock::now();
    if (!image) {
      state.SkipWithError("the picture was not read");
      break;
    }
    // Only rgba is moved from, so hasAlpha can still be read on the next line. At 4 bytes a pixel
    // the picture is 48 MB, and a second copy would show in the peak.
    const RgbaImage pixels{image->width, image->height, std::move(image->rgba)};
    const auto payload = image_transcoder::clipboardPayload(pixels, image->hasAlpha);
    if (!payload) {
      state.SkipWithError("no payload");
      break;
    }
    const std::string reply = nlohmann::json{{"type", "clipboardPicture"},
                                             {"format", payload->format},
                                             {"width", payload->width},
                                             {"height", payload->height},
                                             {"data", base64Encode(payload->data)}}
                                  .dump() +
                              "\n";
    const auto end = Clock::now();
    // The two spans meet at `read`: encodeMs takes in the transcoding, Base64 and the JSON dump,
    // and together they make up the iteration time.
    readMs += std::chrono::duration<double, std::milli>(read - start).count();
    encodeMs += std::chrono::duration<double, std::milli>(end - read).count();
    replyBytes = reply.size();
    width = payload->width;
    jpeg = payload->format == "jpeg";
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  // The reader stops before the queue it was given, and the join comes last, since run() has to
  // return before mainThread can be joined and mainQueue destroyed.
  reader.stop();
  mainQueue.stop();
  mainThread.join();

  const auto runs = static_cast<double>(state.iterations());
  state.counters["read_ms"] = runs > 0 ? readMs / runs : 0;
  state.counters["encode_ms"] = runs > 0 ? encodeMs / runs : 0;
  state.counters["reply_bytes"] = static_cast<double>(replyBytes);
  state.counters["width"] = width;
  state.counters["jpeg"] = jpeg ? 1 : 0;
  state.counters["peak_rss_MB"] = peakRssMegabytes();
  state.counters["rss_at_start_MB"] = rssAtStart;
}

// The last argument becomes `mode`. UseManualTime makes the result come from SetIterationTime, and
// the fixed count spares the calibration runs that would make the picture and start xclip again.
BENCHMARK_CAPTURE(clipboardImageGet, Opaque, "RGB")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(clipboardImageGet, Translucent, "RGBA")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
}  // namespace tovrane
