// A paired phone drives the X desktop end to end, with an X client recording what an application
// sees.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "phone_on_desktop.h"
#include "platform/linux/ewmh_window_manager_actions.h"
#include "support/run_program.h"
#include "x_event_recorder.h"

namespace tovrane {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::kControlMask;
using test::kShiftMask;
using test::SeenEvent;
using Kind = SeenEvent::Kind;

class PhoneInputTest : public test::PhoneOnDesktop {
 protected:
  void SetUp() override {
    recorder_ = std::make_unique<test::XEventRecorder>();
    PhoneOnDesktop::SetUp();
  }

  json cursorReply() {
    const auto reply = phone_->waitForType("cursor");
    EXPECT_TRUE(reply.has_value()) << "no cursor reply";
    return reply.value_or(json::object());
  }
  std::vector<SeenEvent> buttonEvents(std::size_t releases) {
    std::vector<SeenEvent> buttons;
    recorder_->collect([&](const std::vector<SeenEvent>& events) {
      buttons.clear();
      std::size_t released = 0;
      for (const SeenEvent& e : events) {
        if (e.kind == Kind::motion) continue;
        buttons.push_back(e);
        released += e.kind == Kind::buttonRelease ? 1 : 0;
      }
      return released >= releases;
    });
    return buttons;
  }
  std::unique_ptr<test::XEventRecorder> recorder_;
};

TEST_F(PhoneInputTest, ClickAtTheMiddleThenMoveByADelta) {
  command({{"type", "clickAt"},
           {"x", 0.5},
           {"y", 0.5},
           {"button", "left"},
           {"clickCount", 2},
           {"cursorSequence", 3}});
  json reply = cursorReply();
  EXPECT_EQ(reply["cursorSequence"], 3);
  EXPECT_EQ(reply["cursorX"], 0.5);
  EXPECT_EQ(reply["cursorY"], 0.5);
  std::vector<std::string> buttons;
  for (const SeenEvent& e : buttonEvents(2)) {
    EXPECT_EQ(std::make_pair(e.x, e.y), std::make_pair(960, 540));
    buttons.push_back((e.kind == Kind::buttonPress ? "press " : "release ") +
                      std::to_string(e.button));
  }
  // Click state 2 reaches the application as two presses.
  EXPECT_THAT(buttons, testing::ElementsAre("press 1", "release 1", "press 1", "release 1"));
  EXPECT_EQ(test::xdotoolPointerLocation(), std::make_pair(960, 540));

  command({{"type", "move"}, {"dx", 40}, {"dy", -10}, {"cursorSequence", 4}});
  reply = cursorReply();
  EXPECT_EQ(reply["cursorSequence"], 4);
  EXPECT_DOUBLE_EQ(reply["cursorX"].get<double>(), 1000.0 / 1920);
  EXPECT_DOUBLE_EQ(reply["cursorY"].get<double>(), 530.0 / 1080);
  const auto motions = recorder_->collect([](const std::vector<SeenEvent>& events) {
    return !events.empty() && events.back().x == 1000 && events.back().y == 530;
  });
  ASSERT_FALSE(motions.empty());
  EXPECT_EQ(motions.back().kind, Kind::motion);
  EXPECT_EQ(test::xdotoolPointerLocation(), std::make_pair(1000, 530));
}

TEST_F(PhoneInputTest, DragBeginMoveAndDragEndDragWithTheLeftButton) {
  command({{"type", "dragBegin"}, {"x", 0.25}, {"y", 0.25}, {"cursorSequence", 1}});
  EXPECT_EQ(cursorReply()["cursorX"], 0.25);
  command({{"type", "move"}, {"dx", 100}, {"dy", 30}, {"cursorSequence", 2}});
  EXPECT_EQ(cursorReply()["cursorSequence"], 2);
  command({{"type", "dragEnd"}});
  EXPECT_THAT(recorder_->collectDrag({580, 300}),
              testing::ElementsAre("press 480,270", "held at 580,300", "release 580,300"));
  EXPECT_EQ(test::xdotoolPointerLocation(), std::make_pair(580, 300));
}

TEST_F(PhoneInputTest, ScrollBecomesWheelClicksWithTheSignsInverted) {
  // dy -65 is a wheel delta of +65: two clicks up (button 4), 5 px kept for the next scroll.
  command({{"type", "scroll"}, {"dx", 0}, {"dy", -65}});
  command({{"type", "scroll"}, {"dx", 31}, {"dy", -25}});
  std::vector<unsigned> buttons;
  for (const SeenEvent& press : recorder_->collectKind(Kind::buttonPress, 4)) {
    buttons.push_back(press.button);
  }
  // The second scroll: 25 + 5 kept make a click up; dx 31 is one click right (button 7).
  EXPECT_THAT(buttons, testing::ElementsAre(4u, 4u, 4u, 7u));
}

TEST_F(PhoneInputTest, TextTypesAsciiAccentedLettersAndAnEmoji) {
  command({{"type", "text"}, {"text", "Hi, X!\xC3\xA9\xC5\x91\xF0\x9F\x98\x80"}});  // "Hi, X!éő😀"
  const std::vector<std::uint64_t> typed = test::typedKeysyms(recorder_->collectKeyPresses(9));
  ASSERT_EQ(typed.size(), 9u);
  EXPECT_EQ(std::vector<std::uint64_t>(typed.begin(), typed.begin() + 6),
            (std::vector<std::uint64_t>{'H', 'i', ',', ' ', 'X', '!'}));
  EXPECT_EQ(typed[6], 0xE9u) << "eacute";
  // The keymap may know ő under its legacy keysym (odoubleacute) or as Unicode.
  EXPECT_THAT(typed[7], testing::AnyOf(0x1F5u, 0x1000151u)) << "odoubleacute";
  EXPECT_EQ(typed[8], 0x101F600u) << "the emoji's Unicode keysym";
}

TEST_F(PhoneInputTest, ComboCommandShiftTArrivesAsControlShiftT) {
  command({{"type", "combo"}, {"key", "t"}, {"mods", {"cmd", "shift"}}});
  std::vector<SeenEvent> keys;
  for (const SeenEvent& press : recorder_->collectKeyPresses(1)) {
    if (!test::isModifierPress(press)) keys.push_back(press);
  }
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].keycode, 28u) << "t by position: evdev 20 + 8";
  EXPECT_EQ(keys[0].state & (kControlMask | kShiftMask), kControlMask | kShiftMask);
  EXPECT_EQ(keys[0].keysym, std::uint64_t{'T'});
}

// Whether the root's _NET_SHOWING_DESKTOP reads `expected` (0 or 1) within the time-out.
bool showingDesktopBecomes(int expected, std::chrono::milliseconds timeout) {
  const std::string wanted = "_NET_SHOWING_DESKTOP(CARDINAL) = " + std::to_string(expected);
  for (auto deadline = std::chrono::steady_clock::now() + timeout;
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(20ms)) {
    const auto seen = test::runProgram({"xprop", "-root", "_NET_SHOWING_DESKTOP"}, 10s);
    if (seen.output.find(wanted) != std::string::npos) return true;
  }
  return false;
}

TEST_F(PhoneInputTest, ShowDesktopShortcutTogglesTheWindowManagersShowingDesktopMode) {
  // A window manager that has only just started may still reset the mode as its start-up ends;
  // wait until it keeps a request of our own, then put it back.
  EwmhWindowManagerActions probe;
  bool settled = false;
  for (int attempt = 0; attempt < 10 && !settled; ++attempt) {
    probe.toggleShowingDesktop();
    settled = showingDesktopBecomes(1, 500ms);
  }
  ASSERT_TRUE(settled) << "the window manager never entered showing-desktop mode";
  probe.toggleShowingDesktop();
  ASSERT_TRUE(showingDesktopBecomes(0, 5s));

  command({{"type", "shortcut"}, {"name", "showDesktop"}});
  EXPECT_TRUE(showingDesktopBecomes(1, 5s));
  // The same shortcut brings the windows back, leaving the desktop as it was.
  command({{"type", "shortcut"}, {"name", "showDesktop"}});
  EXPECT_TRUE(showingDesktopBecomes(0, 5s));
}

}  // namespace
}  // namespace tovrane
