// A paired phone lists, focuses and arranges real windows under openbox, and reads the focused
// field of a GTK window through the accessibility bus. The oracles are xwininfo and xprop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "integration/input/phone_on_desktop.h"
#include "integration/windows/fixture_windows.h"
#include "support/run_program.h"
#include "support/spawned_process.h"

namespace tovrane {

void PrintTo(const DisplayBounds& bounds, std::ostream* out) {
  *out << "(" << bounds.x << "," << bounds.y << " " << bounds.width << "x" << bounds.height << ")";
}

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kRequestID = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
constexpr double kWidth = 1920, kHeight = 1080;

std::string run(const std::vector<std::string>& arguments) {
  return test::runProgram(arguments, 5s).output;
}

// The outer frame of a window as the X server and the window manager report it: the client's
// absolute position and size (xwininfo) plus _NET_FRAME_EXTENTS (xprop).
DisplayBounds oracleFrame(unsigned long window) {
  const std::string id = std::to_string(window);
  const std::string info = run({"xwininfo", "-id", id});
  const auto number = [&](const char* label) {
    std::smatch match;
    const std::regex pattern(std::string(label) + R"(:\s+(-?\d+))");
    return std::regex_search(info, match, pattern) ? std::stod(match[1]) : -1.0;
  };
  double left = 0, right = 0, top = 0, bottom = 0;
  const std::string extents = run({"xprop", "-id", id, "_NET_FRAME_EXTENTS"});
  std::smatch match;
  if (std::regex_search(extents, match, std::regex(R"(= (\d+), (\d+), (\d+), (\d+))"))) {
    left = std::stod(match[1]);
    right = std::stod(match[2]);
    top = std::stod(match[3]);
    bottom = std::stod(match[4]);
  }
  return {number("Absolute upper-left X") - left, number("Absolute upper-left Y") - top,
          number("Width") + left + right, number("Height") + top + bottom};
}

// The frame once it equals the expected one, or as it is after a second: the window manager
// places a window after the request returns.
DisplayBounds settledFrame(unsigned long window, const DisplayBounds& expected) {
  DisplayBounds frame = oracleFrame(window);
  for (int i = 0; i < 50 && !(frame == expected); ++i) {
    std::this_thread::sleep_for(20ms);
    frame = oracleFrame(window);
  }
  return frame;
}

unsigned long activeWindow() {
  const std::string out = run({"xprop", "-root", "_NET_ACTIVE_WINDOW"});
  std::smatch match;
  if (!std::regex_search(out, match, std::regex(R"(window id # (0x[0-9a-f]+))"))) return 0;
  return std::stoul(match[1], nullptr, 16);
}

class DesktopWindowsTest : public test::PhoneOnDesktop {
 protected:
  // Starts python-xlib windows ("NAME:X,Y,WxH[:KIND]") and returns their ids by name.
  std::map<std::string, unsigned long> openWindows(const std::vector<std::string>& specs) {
    windows_ = std::make_unique<test::FixtureWindows>(specs);
    return windows_->ids();
  }

  // Starts the GTK fields window with the focus in the named field; returns the entry's frame.
  DisplayBounds openFields(const std::string& focused) {
    fields_ = std::make_unique<test::SpawnedProcess>(std::vector<std::string>{
        "/usr/bin/python3", test::windowFixture("focus_fields_window.py"), focused});
    DisplayBounds entry;
    while (const auto line = fields_->nextLine(15s)) {
      std::istringstream words(*line);
      std::string word;
      words >> word;
      if (word == "entry") words >> entry.x >> entry.y >> entry.width >> entry.height;
      if (*line == "focused " + focused) return entry;
    }
    ADD_FAILURE() << "the GTK window did not take the focus";
    return entry;
  }

  json reply(const char* type) {
    const auto message = phone_->waitForType(type, 10s);
    EXPECT_TRUE(message.has_value()) << "no " << type;
    return message.value_or(json::object());
  }

  json focusState() {
    command({{"type", "focusState"}, {"focusRequestID", kRequestID}});
    return reply("inputFocus");
  }

  // The entry of the window with this title in a fresh "windowList"; the titles listed are kept
  // for failure messages.
  std::optional<json> listed(const std::string& title) {
    command({{"type", "windowList"}});
    std::optional<json> found;
    titles_.clear();
    // Held here: a range over a member of the temporary reply would outlive the reply.
    const json windows = reply("windowList").value("windows", json::array());
    for (const auto& window : windows) {
      titles_ += window["title"].dump() + " ";
      if (window["title"] == title) found = window;
    }
    return found;
  }

  std::unique_ptr<test::FixtureWindows> windows_;
  std::unique_ptr<test::SpawnedProcess> fields_;
  std::string titles_;
};

TEST_F(DesktopWindowsTest, FocusStateReadsEachFieldOfAGtkWindow) {
  openFields("entry");
  json focus = focusState();
  EXPECT_EQ(focus["editable"], true);
  EXPECT_EQ(focus["secure"], false);
  EXPECT_EQ(focus["focusContext"], "Hello World");
  EXPECT_EQ(focus["focusRequestID"], kRequestID);
  ASSERT_TRUE(focus.contains("focusFontSize"));
  EXPECT_GE(focus["focusFontSize"].get<double>(), 6);
  ASSERT_TRUE(focus.contains("focusRegion"));
  EXPECT_GT(focus["focusRegion"]["width"].get<double>(), 0);

  openFields("text");
  focus = focusState();
  EXPECT_EQ(focus["editable"], true);
  EXPECT_EQ(focus["focusContext"], "World");

  openFields("password");
  focus = focusState();
  EXPECT_EQ(focus["editable"], true);
  EXPECT_EQ(focus["secure"], true);
  EXPECT_FALSE(focus.contains("focusContext"));
  EXPECT_FALSE(focus.contains("focusFontSize"));
}

TEST_F(DesktopWindowsTest, ALeftClickOnTheEntryIsFollowedByItsFocusReport) {
  const DisplayBounds entry = openFields("text");
  ASSERT_GT(entry.width, 0);
  command({{"type", "clickAt"},
           {"x", (entry.x + entry.width / 2) / kWidth},
           {"y", (entry.y + entry.height / 2) / kHeight},
           {"button", "left"}});
  reply("cursor");
  const json focus = reply("inputFocus");
  EXPECT_EQ(focus["editable"], true);
  EXPECT_EQ(focus["focusContext"], "Hello World");
  EXPECT_FALSE(focus.contains("focusRequestID"));
}

TEST_F(DesktopWindowsTest, WindowListMatchesTheServersFramesAndLeavesOutFaintWindows) {
  const auto ids = openWindows(
      {"Alpha:200,150,500x300", "Faint:300,200,400x300:faint", "Fixed:900,300,300x200:fixed"});
  const auto alpha = listed("Alpha");
  ASSERT_TRUE(alpha) << "listed: " << titles_;
  const DisplayBounds frame = oracleFrame(ids.at("Alpha"));
  EXPECT_EQ((*alpha)["id"], ids.at("Alpha"));
  EXPECT_EQ((*alpha)["app"], "Alpha");
  EXPECT_EQ((*alpha)["display"], 1);
  EXPECT_DOUBLE_EQ((*alpha)["x"].get<double>(), frame.x / kWidth);
  EXPECT_DOUBLE_EQ((*alpha)["y"].get<double>(), frame.y / kHeight);
  EXPECT_DOUBLE_EQ((*alpha)["w"].get<double>(), frame.width / kWidth);
  EXPECT_DOUBLE_EQ((*alpha)["h"].get<double>(), frame.height / kHeight);
  EXPECT_FALSE(listed("Faint"));
  EXPECT_TRUE(listed("Fixed"));
}

TEST_F(DesktopWindowsTest, WindowFocusActivatesTheWindowAndLayoutsPlaceIt) {
  const auto ids = openWindows({"Alpha:200,150,500x300", "Fixed:900,300,300x200:fixed"});
  for (const char* name : {"Fixed", "Alpha"}) {
    command({{"type", "windowFocus"}, {"id", ids.at(name)}});
    const json focused = reply("windowFocused");
    EXPECT_EQ(focused["ok"], true) << name;
    EXPECT_EQ(activeWindow(), ids.at(name)) << name;
  }

  const std::pair<const char*, DisplayBounds> layouts[] = {
      {"windowLeft", {0, 0, 960, 1080}},
      {"windowRight", {960, 0, 960, 1080}},
      {"windowFill", {0, 0, 1920, 1080}},
  };
  for (const auto& [layout, expected] : layouts) {
    command({{"type", "windowLayout"}, {"layout", layout}});
    const json arranged = reply("activity");
    EXPECT_EQ(arranged["messageCode"], "window.arranged") << layout;
    EXPECT_EQ(arranged["message"], "Ablak elrendezve") << layout;
    EXPECT_EQ(settledFrame(ids.at("Alpha"), expected), expected) << layout;
  }

  // A window of a fixed size can be centred but not filled.
  command({{"type", "windowFocus"}, {"id", ids.at("Fixed")}});
  reply("windowFocused");
  command({{"type", "windowLayout"}, {"layout", "windowFill"}});
  EXPECT_EQ(reply("error")["messageCode"], "window.unsupported");
  command({{"type", "windowLayout"}, {"layout", "windowCenter"}});
  EXPECT_EQ(reply("activity")["message"], "Ablak elrendezve");
  // The frame (client 300x200 within the extents, which follow the title font and can still
  // change while the window manager restyles the newly active window) centred on whole points.
  const auto centredAsItIs = [](const DisplayBounds& frame) {
    return DisplayBounds{std::floor(0.5 * (kWidth - frame.width)),
                         std::floor(0.5 * (kHeight - frame.height)), frame.width, frame.height};
  };
  DisplayBounds frame = oracleFrame(ids.at("Fixed"));
  for (int i = 0; i < 50 && !(frame == centredAsItIs(frame)); ++i) {
    std::this_thread::sleep_for(20ms);
    frame = oracleFrame(ids.at("Fixed"));
  }
  EXPECT_EQ(frame, centredAsItIs(frame));
}

// A panel along an edge: where the phone is told the Dock is, and the usable area a filled
// window gets.
struct DockCase {
  const char* panel;
  const char* position;
  bool autohide;
  DisplayBounds filled;
};

void PrintTo(const DockCase& dock, std::ostream* out) { *out << dock.panel; }

class DesktopDockTest : public DesktopWindowsTest, public testing::WithParamInterface<DockCase> {};

TEST_P(DesktopDockTest, ThePanelPlacesTheDockAndBoundsTheUsableArea) {
  const DockCase& dock = GetParam();
  const auto ids = openWindows({"Alpha:200,150,500x300", dock.panel});
  EXPECT_FALSE(listed("Dock"));
  command({{"type", "screenStart"}});
  const json displays = reply("screenDisplays");
  EXPECT_EQ(displays["dockPosition"], dock.position);
  EXPECT_EQ(displays["dockAutohide"], dock.autohide);

  command({{"type", "windowFocus"}, {"id", ids.at("Alpha")}});
  reply("windowFocused");
  command({{"type", "windowLayout"}, {"layout", "windowFill"}});
  EXPECT_EQ(reply("activity")["message"], "Ablak elrendezve");
  EXPECT_EQ(settledFrame(ids.at("Alpha"), dock.filled), dock.filled);
}

INSTANTIATE_TEST_SUITE_P(
    Panels, DesktopDockTest,
    testing::Values(
        DockCase{"Dock:0,1040,1920x40:dock-bottom", "bottom", false, {0, 0, 1920, 1040}},
        DockCase{"Dock:0,0,60x1080:dock-left", "left", false, {60, 0, 1860, 1080}},
        DockCase{"Dock:0,1076,1920x4:dock-hidden", "bottom", true, {0, 0, 1920, 1080}}),
    [](const testing::TestParamInfo<DockCase>& info) {
      return std::string(info.param.position) + (info.param.autohide ? "Autohide" : "Reserved");
    });

}  // namespace
}  // namespace tovrane
