// The X11 capture on the test desktop: a picture on start, pictures when a window draws, none
// while the screen stands still, and colours that survive our conversion, x264 and FFmpeg.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "capture_test_support.h"
#include "platform/linux/x11_screen_capture_source.h"
#include "stream/software_screen_video_encoder.h"
#include "support/colour_window.h"
#include "support/run_program.h"
#include "support/test_dirs.h"
#include "support/video_stream_check.h"

namespace tovrane {
namespace {

using namespace std::chrono_literals;

using Pictures = test::Arrivals<I420Picture>;
using test::ColourWindow;

// Finds the display to capture before each test and starts captures whose pictures the tests
// collect in Arrivals.
class X11ScreenCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    const auto displays = source_.shareableDisplays(error);
    ASSERT_TRUE(displays && !displays->empty()) << error;
    // The first display is the fallback when none is marked as main.
    display_ = displays->front();
    for (const auto& d : *displays) {
      if (d.isMain) display_ = d;
    }
  }
  // The callback keeps a reference to pictures, so the caller declares it before the capture and
  // it is destroyed after it. A failed start is recorded but does not end the test; the caller's
  // wait for a first picture does that.
  std::shared_ptr<ScreenCapture> startCapture(Pictures& pictures, int width, int height) {
    auto capture = source_.makeCapture(
        display_.id, CaptureSettings{width, height, 30},
        [&pictures](const I420Picture& picture, const BgrxImage&, std::chrono::nanoseconds) {
          pictures.add(picture);
        },
        [](const std::string&) {});
    std::string error;
    EXPECT_TRUE(capture->start(error)) << error;
    return capture;
  }

  X11ScreenCaptureSource source_;
  DisplayInfo display_;
};

TEST_F(X11ScreenCaptureTest, APictureOnStartAndOnDrawingNoneOnAStillScreen) {
  const int width = static_cast<int>(display_.bounds.width);
  const int height = static_cast<int>(display_.bounds.height);
  ColourWindow window(width, height);
  window.fill(0x202020);
  Pictures pictures;
  // Rounds down to even sizes, 1367 to 1366 for example, since I420 stores colour at half the
  // width and height.
  auto capture = startCapture(pictures, width / 2 * 2, height / 2 * 2);
  ASSERT_TRUE(pictures.waitForMoreThan(0)) << "the first picture comes without a change";
  // Let the start settle, then nothing may arrive while nothing draws.
  std::this_thread::sleep_for(300ms);
  // The start may deliver more than one picture, so the later waits compare with this count and
  // not with a fixed number.
  const std::size_t settled = pictures.count();
  EXPECT_FALSE(pictures.waitForMoreThan(settled, 600ms)) << "a still screen gives no picture";
  window.fill(0x808080);
  EXPECT_TRUE(pictures.waitForMoreThan(settled)) << "a drawn window gives a picture";
  EXPECT_TRUE(capture->pointer().has_value());
  const std::size_t drawn = pictures.count();
  capture->grabNext();
  EXPECT_TRUE(pictures.waitForMoreThan(drawn)) << "a requested picture comes without a change";
  capture->stop();
}

TEST_F(X11ScreenCaptureTest, ASolidColourComesBackThroughConversionX264AndFFmpeg) {
  const int width = static_cast<int>(display_.bounds.width) / 2 * 2;
  const int height = static_cast<int>(display_.bounds.height) / 2 * 2;
  const int red = 200, green = 60, blue = 30;
  ColourWindow window(width, height);
  // Packs the channels as 0xRRGGBB: 200, 60 and 30 give 0xC83C1E.
  window.fill((red << 16) | (green << 8) | blue);
  // Gives the fill time to reach the screen, because the capture's first picture may be the one
  // that is checked.
  std::this_thread::sleep_for(100ms);
  Pictures pictures;
  // Half size: the scaling path as well.
  const int targetWidth = width / 4 * 2, targetHeight = height / 4 * 2;
  // Dividing by 4 before doubling keeps the halved size even: 1920 gives 960, and 1366 gives 682
  // rather than 683.
  auto capture = startCapture(pictures, targetWidth, targetHeight);
  ASSERT_TRUE(pictures.waitForMoreThan(0));
  capture->stop();
  const I420Picture picture = pictures.last();
  ASSERT_EQ(picture.width, targetWidth);

  SoftwareScreenVideoEncoder encoder;
  std::mutex mutex;
  std::condition_variable done;
  std::vector<ScreenVideoEncoder::Output> outputs;
  // The output may come from another thread, so the list is guarded and the test waits on the
  // condition instead of reading it at once.
  encoder.setOnOutput([&](const ScreenVideoEncoder::Output& output) {
    std::lock_guard lock(mutex);
    outputs.push_back(output);
    done.notify_all();
  });
  encoder.encode(picture, 0ms);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(done.wait_for(lock, 20s, [&] { return !outputs.empty(); }));
  }
  // Stopped before outputs is read below without the lock.
  encoder.stop();

  test::TempDir dir;
  // The temporary stream closes at the end of this statement, so the file is complete before
  // ffmpeg opens it.
  std::ofstream(dir / "solid.h264", std::ios::binary) << test::annexB(outputs);
  const auto result = test::runProgram(
      {"ffmpeg", "-nostdin", "-v", "error", "-f", "h264", "-i", (dir / "solid.h264").string(),
       "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", (dir / "solid.rgb").string()},
      60s);
  ASSERT_EQ(result.exitCode, 0) << result.output;
  std::ifstream decoded(dir / "solid.rgb", std::ios::binary);
  const std::string rgb((std::istreambuf_iterator<char>(decoded)), {});
  // One rgb24 frame has three bytes per pixel, so 960x540 gives 1,555,200. The check also keeps
  // the index below inside the string.
  ASSERT_EQ(rgb.size(), static_cast<std::size_t>(targetWidth) * targetHeight * 3);
  // Byte offset of the middle pixel, row by row: at 960x540 it is (270 * 960 + 480) * 3 = 779,040.
  const std::size_t centre =
      (static_cast<std::size_t>(targetHeight / 2) * targetWidth + targetWidth / 2) * 3;
  // char may be signed, and 200 would then read as -56, hence the cast. The margin of 8 allows for
  // rounding in the colour conversion and for lossy encoding.
  EXPECT_NEAR(static_cast<std::uint8_t>(rgb[centre]), red, 8);
  EXPECT_NEAR(static_cast<std::uint8_t>(rgb[centre + 1]), green, 8);
  EXPECT_NEAR(static_cast<std::uint8_t>(rgb[centre + 2]), blue, 8);
}

}  // namespace
}  // namespace tovrane
