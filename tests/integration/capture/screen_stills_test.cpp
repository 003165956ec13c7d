// Stills of a real X server: made from the grab on request, decoded by djpeg (libjpeg-turbo's
// own program, not our decoder) at the right size and in the grabbed colours, and none while the
// screen stands still.
#include <gtest/gtest.h>

#include "platform/linux/x11_screen_capture_source.h"
// Xlib after GoogleTest: its macros (None, Bool) break GoogleTest's headers.
#include "capture_test_support.h"

#include <array>
#include <chrono>
#include <fstream>

#include "base/serial_queue.h"
#include "stream/capturing_screen_streamer.h"
#include "support/private_x_server.h"
#include "support/run_program.h"
#include "support/test_dirs.h"

namespace tovrane {
namespace {

using namespace std::chrono_literals;
using Rgb = std::array<int, 3>;

using Stills = test::Arrivals<std::vector<std::uint8_t>>;

unsigned long pixelOf(Rgb rgb) { return (rgb[0] << 16) | (rgb[1] << 8) | rgb[2]; }

// The whole screen in one colour with a patch of another over the middle half of each edge.
void paint(test::ColourWindow& window, Rgb background, Rgb patch) {
  window.paint({{pixelOf(background), 0, 0, 1920, 1080}, {pixelOf(patch), 480, 270, 960, 540}});
}

struct Picture {
  int width = 0;
  int height = 0;
  std::string rgb;
  Rgb at(int x, int y) const {
    const std::size_t offset = (static_cast<std::size_t>(y) * width + x) * 3;
    return {static_cast<std::uint8_t>(rgb[offset]), static_cast<std::uint8_t>(rgb[offset + 1]),
            static_cast<std::uint8_t>(rgb[offset + 2])};
  }
};

// The still as djpeg decodes it (binary PPM).
Picture decodeWithDjpeg(const std::vector<std::uint8_t>& jpeg) {
  test::TempDir dir;
  std::ofstream(dir / "still.jpg", std::ios::binary)
      .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
  const auto result = test::runProgram(
      {"djpeg", "-pnm", "-outfile", (dir / "still.ppm").string(), (dir / "still.jpg").string()},
      30s);
  EXPECT_EQ(result.exitCode, 0) << result.output;
  std::ifstream file(dir / "still.ppm", std::ios::binary);
  std::string magic;
  int maximum = 0;
  Picture picture;
  file >> magic >> picture.width >> picture.height >> maximum;
  file.get();
  EXPECT_EQ(magic, "P6");
  EXPECT_EQ(maximum, 255);
  picture.rgb.assign(std::istreambuf_iterator<char>(file), {});
  EXPECT_EQ(picture.rgb.size(), static_cast<std::size_t>(picture.width) * picture.height * 3);
  return picture;
}

void expectColour(const Picture& picture, int x, int y, Rgb expected, const char* what) {
  const Rgb got = picture.at(x, y);
  for (int channel = 0; channel < 3; ++channel) {
    EXPECT_NEAR(got[channel], expected[channel], 8) << what << ", channel " << channel;
  }
}

// Stopped, and its control queue drained, however the test ends.
struct StillStreamer {
  StillStreamer(ScreenCaptureSource& source, SerialQueue& control)
      : control(control), streamer(source, control, 0) {}
  ~StillStreamer() {
    streamer.stop();
    control.runSync([] {});
  }
  SerialQueue& control;
  CapturingScreenStreamer streamer;
};

TEST(ScreenStills, AStillOfTheGrabOnRequestDecodedByDjpegAndNoneFromAStillScreen) {
  test::PrivateXServer server("1920x1080x24");
  const Rgb background{40, 40, 40};
  const Rgb patch{200, 60, 30};
  test::ColourWindow window(1920, 1080, server.name());
  paint(window, background, patch);

  X11ScreenCaptureSource source(server.name());
  SerialQueue control("stills.control");
  Stills stills;
  {
    StillStreamer running(source, control);
    auto& streamer = running.streamer;
    streamer.setWantedOutputs(false, true);
    streamer.setOnFrame([&](std::vector<std::uint8_t> jpeg) { stills.add(std::move(jpeg)); });
    streamer.start();
    ASSERT_TRUE(stills.waitForMoreThan(0)) << "the start asks for a still";

    const Picture still = decodeWithDjpeg(stills.last());
    EXPECT_EQ(still.width, 1280);
    EXPECT_EQ(still.height, 720);
    expectColour(still, 640, 360, patch, "the patch");
    expectColour(still, 100, 100, background, "the background");
    expectColour(still, 1180, 650, background, "the background");

    // Asked for on a still screen: the still waits for the next change.
    ASSERT_TRUE(streamer.requestFrame());
    EXPECT_FALSE(stills.waitForMoreThan(1, 600ms)) << "a still screen gives no still";
    paint(window, patch, background);
    ASSERT_TRUE(stills.waitForMoreThan(1));
    const Picture changed = decodeWithDjpeg(stills.last());
    expectColour(changed, 640, 360, background, "the patch after the change");
    expectColour(changed, 100, 100, patch, "the background after the change");

    // Nothing more without a request, even when the screen changes.
    paint(window, background, patch);
    EXPECT_FALSE(stills.waitForMoreThan(2, 600ms));
    // A phone that joins a still screen: a request and a grab give it the current picture.
    ASSERT_TRUE(streamer.requestFrame());
    streamer.grabNext();
    ASSERT_TRUE(stills.waitForMoreThan(2));
    expectColour(decodeWithDjpeg(stills.last()), 640, 360, patch, "the joined phone's patch");
  }
}

}  // namespace
}  // namespace tovrane
