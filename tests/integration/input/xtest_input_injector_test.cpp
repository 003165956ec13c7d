#include "platform/linux/xtest_input_injector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/manual_queue.h"
#include "control/keyboard_input.h"
#include "control/remote_pointer_controller.h"
#include "x_event_recorder.h"

namespace tovrane {
namespace {

using namespace std::chrono_literals;
using test::kControlMask;
using test::kShiftMask;
using test::SeenEvent;
using testing::ElementsAre;
using testing::IsEmpty;
using Kind = SeenEvent::Kind;

// X protocol values the recorder reports, spelled out so this file needs no Xlib header.
constexpr std::uint64_t kControlL = 0xffe3;
constexpr std::uint64_t kBackSpace = 0xff08;

const Uuid kPhone = *Uuid::parse("AAAAAAAA-0000-4000-8000-000000000001");

// CI always provides DISPLAY (scripts/test starts Xvfb + openbox); a missing one is a broken
// setup, not a reason to skip.
bool haveDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && *display != '\0';
}

// Types all of the text, waiting whenever the injector asks to.
void typeAll(InputInjector& injector, std::u16string_view text) {
  while (!text.empty()) {
    const TypedText typed = injector.typeText(text);
    text.remove_prefix(typed.units);
    std::this_thread::sleep_for(typed.retryAfter);
  }
}

class XTestInputTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(haveDisplay())
        << "DISPLAY is not set: run under scripts/test, which starts Xvfb and exports DISPLAY";
    recorder_ = std::make_unique<test::XEventRecorder>();
    injector_ = std::make_unique<XTestInputInjector>(main_);
    ASSERT_TRUE(injector_->canInject()) << "the X server on DISPLAY offers no XTEST";
  }

  // Every key press, modifiers included, read until `count` presses of other keys arrived.
  std::vector<SeenEvent> presses(std::size_t count) { return recorder_->collectKeyPresses(count); }

  VirtualTime time_;
  ManualQueue main_{time_};
  std::unique_ptr<test::XEventRecorder> recorder_;
  std::unique_ptr<XTestInputInjector> injector_;
};

TEST_F(XTestInputTest, WarpsThePointerToAnAbsolutePoint) {
  injector_->moveTo({1234.4, 567.6});
  EXPECT_EQ(injector_->pointerLocation(), (PointerPoint{1234, 568}));
  EXPECT_EQ(test::xdotoolPointerLocation(), std::make_pair(1234, 568));
}

TEST_F(XTestInputTest, ClickStateTwoReachesTheApplicationAsTwoPresses) {
  injector_->moveTo({500, 400});
  injector_->click(MouseButton::left, 2);
  injector_->click(MouseButton::right, 1);
  const std::vector<SeenEvent> seen = recorder_->collect([](const std::vector<SeenEvent>& events) {
    return std::count_if(events.begin(), events.end(),
                         [](const SeenEvent& e) { return e.kind == Kind::buttonRelease; }) >= 3;
  });
  std::vector<std::string> buttons;
  for (const SeenEvent& e : seen) {
    if (e.kind == Kind::motion) continue;
    EXPECT_EQ(e.x, 500);
    EXPECT_EQ(e.y, 400);
    buttons.push_back((e.kind == Kind::buttonPress ? "press " : "release ") +
                      std::to_string(e.button));
  }
  EXPECT_THAT(buttons,
              ElementsAre("press 1", "release 1", "press 1", "release 1", "press 3", "release 3"));
}

TEST_F(XTestInputTest, ScrollsInWheelClicksOfThirtyPixelsKeepingTheRemainder) {
  struct Case {
    std::int32_t vertical;
    std::int32_t horizontal;
    std::vector<unsigned> buttons;
  } cases[] = {
      {65, 0, {4, 4}},                 // 5 px kept
      {25, 0, {4}},                    // with the 5 px kept: one more click
      {-65, 0, {5, 5}},                // 5 px the other way kept
      {0, 31, {6}},                    // 1 px kept
      {0, -61, {7, 7}}, {-20, 0, {}},  // 25 px down kept, not yet a click
      {-5, 0, {5}},
  };
  injector_->moveTo({960, 540});
  for (const Case& c : cases) {
    injector_->scrollWheel(kPhone, c.vertical, c.horizontal);
    // A click of a button nobody asked for marks the end of this scroll's events.
    injector_->buttonDown(MouseButton::right);
    injector_->buttonUp(MouseButton::right);
    std::vector<unsigned> buttons;
    for (const SeenEvent& press : recorder_->collectKind(Kind::buttonPress, c.buttons.size() + 1)) {
      buttons.push_back(press.button);
    }
    ASSERT_FALSE(buttons.empty());
    EXPECT_EQ(buttons.back(), 3u);
    buttons.pop_back();
    EXPECT_EQ(buttons, c.buttons) << "scroll " << c.vertical << "," << c.horizontal;
  }
}

TEST_F(XTestInputTest, DragsWithTheLeftButtonHeld) {
  RemotePointerController pointer(*injector_, time_.clock(), main_);
  ASSERT_TRUE(pointer.beginDrag(kPhone, {100, 120}));
  ASSERT_EQ(pointer.moveBy(kPhone, 200, 30), (PointerPoint{300, 150}));
  pointer.release(kPhone);
  EXPECT_THAT(recorder_->collectDrag({300, 150}),
              ElementsAre("press 100,120", "held at 300,150", "release 300,150"));
}

TEST_F(XTestInputTest, TypesAscii) {
  const std::string text = "Hi, X11 & co!";
  typeAll(*injector_, u"Hi, X11 & co!");
  const std::vector<std::uint64_t> typed = test::typedKeysyms(presses(text.size()));
  // Latin-1 characters are their own keysyms.
  EXPECT_EQ(typed, std::vector<std::uint64_t>(text.begin(), text.end()));
}

TEST_F(XTestInputTest, TypesAccentedLettersAndAnEmojiThroughSpareKeycodes) {
  typeAll(*injector_, u"\u00E9\u0151\U0001F600a");
  const std::vector<std::uint64_t> typed = test::typedKeysyms(presses(4));
  ASSERT_EQ(typed.size(), 4u);
  EXPECT_EQ(typed[0], 0xE9u) << "eacute";
  // The keymap may know ő under its legacy keysym (odoubleacute) or as Unicode.
  EXPECT_THAT(typed[1], testing::AnyOf(0x1F5u, 0x1000151u)) << "odoubleacute";
  EXPECT_EQ(typed[2], 0x101F600u) << "the emoji's Unicode keysym";
  EXPECT_EQ(typed[3], std::uint64_t{'a'});

  // The remapped keycodes are given back once applications had time to read them.
  EXPECT_THAT(recorder_->keycodesFor(0x101F600), testing::SizeIs(1));
  time_.advance(XTestInputInjector::kRemapHold);
  EXPECT_THAT(recorder_->keycodesFor(0x101F600), IsEmpty());
  EXPECT_THAT(recorder_->keycodesFor(0xE9), IsEmpty());
}

TEST_F(XTestInputTest, CommandShiftTArrivesAsControlShiftT) {
  KeyboardInput keyboard(*injector_);
  ASSERT_TRUE(keyboard.pressKeyCombo("t", {"cmd", "shift"}));
  typeAll(*injector_, u"a");  // no modifier may stay held afterwards
  std::vector<SeenEvent> keys;
  for (const SeenEvent& press : presses(2)) {
    if (!test::isModifierPress(press)) keys.push_back(press);
  }
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].keycode, 28u) << "t by position: evdev 20 + 8";
  EXPECT_EQ(keys[0].state & (kControlMask | kShiftMask), kControlMask | kShiftMask);
  EXPECT_EQ(keys[0].keysym, std::uint64_t{'T'});
  EXPECT_EQ(keys[1].keysym, std::uint64_t{'a'});
  EXPECT_EQ(keys[1].state & (kControlMask | kShiftMask), 0u);
}

TEST_F(XTestInputTest, NamedKeysAndEditingShortcuts) {
  KeyboardInput keyboard(*injector_);
  ASSERT_TRUE(keyboard.pressNamedKey("delete"));
  ASSERT_TRUE(keyboard.pressNamedKey("copy"));
  const std::vector<SeenEvent> seen = presses(2);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].keysym, kBackSpace);
  EXPECT_EQ(seen[0].keycode, 22u);
  EXPECT_EQ(seen[1].keysym, kControlL);
  EXPECT_EQ(seen[2].keysym, std::uint64_t{'c'});
  EXPECT_EQ(seen[2].state & kControlMask, kControlMask);
}

TEST(XTestInputInjector, CannotInjectWithoutADisplay) {
  VirtualTime time;
  ManualQueue main(time);
  XTestInputInjector injector(main, ":4095");
  EXPECT_FALSE(injector.canInject());
  EXPECT_EQ(injector.pointerLocation(), std::nullopt);
  injector.moveTo({1, 1});  // skipped, not a crash
  injector.typeText(u"x");
}

}  // namespace
}  // namespace tovrane
