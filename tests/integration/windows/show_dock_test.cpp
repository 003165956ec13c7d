// "showDock" on a real X server: a phone holding a drag asks for the Dock, and the pointer
// events reach the server as raw XInput 2 events, the ones a panel that reveals itself at a
// pointer barrier reads. Relative pushes show there even when the server holds the pointer at
// the screen's edge.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "integration/input/phone_on_desktop.h"
#include "integration/windows/fixture_windows.h"

// Last: Xlib defines macros (None, Bool, Status) that would break GoogleTest's headers.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace tovrane {
namespace {

using namespace std::chrono_literals;

std::string whole(double value) { return std::to_string(std::lround(value)); }

// The raw pointer events of every device on DISPLAY, as lines: "motion X,Y" with the raw
// values (positions for absolute moves, distances for relative ones), "press N", "release N".
class RawPointerEvents {
 public:
  RawPointerEvents() : display_(XOpenDisplay(nullptr)) {
    int event = 0, error = 0;
    if (display_ == nullptr ||
        !XQueryExtension(display_, "XInputExtension", &opcode_, &event, &error)) {
      return;
    }
    int major = 2, minor = 2;
    if (XIQueryVersion(display_, &major, &minor) != Success) return;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    XISetMask(bits, XI_RawMotion);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
    XSync(display_, False);
    ready_ = true;
  }
  ~RawPointerEvents() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  RawPointerEvents(const RawPointerEvents&) = delete;
  RawPointerEvents& operator=(const RawPointerEvents&) = delete;

  bool ready() const { return ready_; }

  // The lines read until there are count of them, or until the time-out.
  std::vector<std::string> read(std::size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (lines_.size() < count && std::chrono::steady_clock::now() < deadline) {
      if (XPending(display_) == 0) {
        std::this_thread::sleep_for(2ms);
        continue;
      }
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type != GenericEvent || event.xcookie.extension != opcode_) continue;
      if (!XGetEventData(display_, &event.xcookie)) continue;
      describe(event.xcookie.evtype, *static_cast<XIRawEvent*>(event.xcookie.data));
      XFreeEventData(display_, &event.xcookie);
    }
    return lines_;
  }

 private:
  void describe(int type, const XIRawEvent& raw) {
    if (type == XI_RawButtonPress || type == XI_RawButtonRelease) {
      lines_.push_back((type == XI_RawButtonPress ? "press " : "release ") +
                       std::to_string(raw.detail));
      return;
    }
    if (type != XI_RawMotion) return;
    double axes[2] = {0, 0};
    const double* value = raw.raw_values;
    for (int axis = 0; axis < raw.valuators.mask_len * 8; ++axis) {
      if (!XIMaskIsSet(raw.valuators.mask, axis)) continue;
      if (axis < 2) axes[axis] = *value;
      ++value;
    }
    lines_.push_back("motion " + whole(axes[0]) + "," + whole(axes[1]));
  }

  Display* display_;
  int opcode_ = 0;
  bool ready_ = false;
  std::vector<std::string> lines_;
};

struct DockReveal {
  const char* name;
  const char* panel;
  PointerPoint edge;
  // The direction of the pushes.
  int dx;
  int dy;
};

void PrintTo(const DockReveal& dock, std::ostream* out) { *out << dock.panel; }

class ShowDockTest : public test::PhoneOnDesktop, public testing::WithParamInterface<DockReveal> {};

TEST_P(ShowDockTest, ReleasesTheDragThenGlidesToTheEdgeAndPushesAgainstIt) {
  const DockReveal& dock = GetParam();
  const test::FixtureWindows panel({dock.panel});
  RawPointerEvents events;
  ASSERT_TRUE(events.ready()) << "no XInput 2 on DISPLAY";

  command({{"type", "dragBegin"}, {"x", 0.5}, {"y", 0.5}});
  command({{"type", "showDock"}});

  // The drag's press, ended where it was made; then 7 points from 60 points inside to the edge,
  // a rest of 10 more moves there, and 14 pushes of 6 points outwards.
  std::vector<std::string> expected = {"motion 960,540", "press 1", "motion 960,540", "release 1"};
  for (int step = 6; step >= 0; --step) {
    expected.push_back("motion " + whole(dock.edge.x - dock.dx * 10 * step) + "," +
                       whole(dock.edge.y - dock.dy * 10 * step));
  }
  for (int rest = 0; rest < 10; ++rest) expected.push_back(expected.back());
  const std::string push =
      "motion " + std::to_string(6 * dock.dx) + "," + std::to_string(6 * dock.dy);
  for (int k = 0; k < 14; ++k) expected.push_back(push);

  EXPECT_EQ(events.read(expected.size(), 10s), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Panels, ShowDockTest,
    testing::Values(DockReveal{"Bottom", "Dock:0,1040,1920x40:dock-bottom", {960, 1079}, 0, 1},
                    DockReveal{"Left", "Dock:0,0,60x1080:dock-left", {0, 540}, -1, 0},
                    DockReveal{
                        "BottomHidden", "Dock:0,1076,1920x4:dock-hidden", {960, 1079}, 0, 1}),
    [](const testing::TestParamInfo<DockReveal>& info) { return info.param.name; });

}  // namespace
}  // namespace tovrane
