// Stills of a real X server: made from the grab on request, decoded by djpeg (libjpeg-turbo's
// own program, not our decoder) at the right size and in the grabbed colours, and none while the
// screen stands still.
#include <gtest/gtest.h>

#include <chrono>

#include "base/serial_queue.h"
#include "capture_test_support.h"
#include "platform/linux/x11_screen_capture_source.h"
#include "stream/capturing_screen_streamer.h"
#include "support/colour_window.h"
#include "support/jpeg_check.h"
#include "support/private_x_server.h"
#include "support/rgb.h"

namespace tovrane {
namespace {

using namespace std::chrono_literals;
using test::DecodedPicture;
using test::expectColour;
using test::Rgb;

using Stills = test::Arrivals<std::vector<std::uint8_t>>;

// The whole screen in one colour with a patch of another over the middle half of each edge.
void paint(test::ColourWindow& window, Rgb background, Rgb patch) {
  window.paint({{test::pixelOf(background), 0, 0, 1920, 1080}, {test::pixelOf(patch), 480, 270, 960, 540}});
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

    const DecodedPicture still = test::decodeWithDjpeg(stills.last());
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
    const DecodedPicture changed = test::decodeWithDjpeg(stills.last());
    expectColour(changed, 640, 360, background, "the patch after the change");
    expectColour(changed, 100, 100, patch, "the background after the change");

    // Nothing more without a request, even when the screen changes.
    paint(window, background, patch);
    EXPECT_FALSE(stills.waitForMoreThan(2, 600ms));
    // A phone that joins a still screen: a request and a grab give it the current picture.
    ASSERT_TRUE(streamer.requestFrame());
    streamer.grabNext();
    ASSERT_TRUE(stills.waitForMoreThan(2));
    expectColour(test::decodeWithDjpeg(stills.last()), 640, 360, patch, "the joined phone's patch");
  }
}

}  // namespace
}  // namespace tovrane
