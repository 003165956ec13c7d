// The everyday controls end to end: a paired phone over loopback TLS, the host with the XTest
// injector, an X client recording the keys; and the display's sleep on the X server itself.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "phone_on_desktop.h"
#include "platform/linux/x11_display_power.h"
#include "x_event_recorder.h"

namespace tovrane {
namespace {

using nlohmann::json;
using test::SeenEvent;

class EverydayControlsTest : public test::PhoneOnDesktop {
 protected:
  void SetUp() override {
    recorder_ = std::make_unique<test::XEventRecorder>();
    PhoneOnDesktop::SetUp();
  }
  std::vector<unsigned> pressedKeycodes(std::size_t count) {
    std::vector<unsigned> keycodes;
    for (const SeenEvent& press : recorder_->collectKeyPresses(count)) {
      keycodes.push_back(press.keycode);
    }
    return keycodes;
  }
  std::unique_ptr<test::XEventRecorder> recorder_;
};

TEST_F(EverydayControlsTest, BrightnessStepsAreTapsOfTheBrightnessKey) {
  command({{"type", "brightnessStep"}, {"delta", 3}});
  EXPECT_EQ(pressedKeycodes(3), (std::vector<unsigned>{233, 233, 233}));
  command({{"type", "brightnessStep"}, {"delta", -1}});
  EXPECT_EQ(pressedKeycodes(1), (std::vector<unsigned>{232}));
}

TEST_F(EverydayControlsTest, WithoutAPlayerMediaNextIsTheNextKey) {
  command({{"type", "media"}, {"action", "mediaNext"}});
  const auto reply = phone_->waitForType("activity");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ((*reply)["message"], "Mac: következő");
  EXPECT_EQ(pressedKeycodes(1), (std::vector<unsigned>{171}));
}

TEST_F(EverydayControlsTest, EachFamilyAnswersThePhone) {
  world_->powerSources.setBattery(BatteryState{85, true});
  const std::pair<json, std::string> cases[] = {
      {{{"type", "systemInfo"}}, "systemInfo"},
      {{{"type", "volumeGet"}}, "volumeState"},
      {{{"type", "appList"}}, "appList"},
      {{{"type", "launch"}, {"app", "notes"}}, "error"},
      {{{"type", "wakeDisplay"}}, "activity"},
      {{{"type", "rest"}}, "activity"},
      {{{"type", "sleep"}}, "sleeping"},
      {{{"type", "wakeMac"}, {"macs", {"aa:bb:cc:dd:ee:0f"}}}, "wakeSent"},
  };
  for (const auto& [message, type] : cases) {
    SCOPED_TRACE(message.dump());
    command(message);
    const auto reply = phone_->waitForType(type);
    ASSERT_TRUE(reply.has_value());
    if (type == "systemInfo") {
      EXPECT_EQ((*reply)["message"], "Akkumulátor: 85% · Töltőn");
    }
    if (type == "error") {
      EXPECT_EQ((*reply)["messageCode"], "app.missing");
    }
  }
}

// Xvfb has no DPMS, so this is the screen saver, as another client of the display reads it.
TEST(X11DisplayPowerTest, TheScreenSaverIsForcedOnAndOff) {
  X11DisplayPower observer;
  X11DisplayPower power;
  ASSERT_FALSE(observer.isScreenSaverActive());
  // The display is shared with the other desktop tests: it never stays dark.
  struct Waker {
    X11DisplayPower& power;
    ~Waker() { power.wakeDisplay(); }
  } waker{power};
  ASSERT_TRUE(power.sleepDisplay());
  EXPECT_TRUE(observer.isScreenSaverActive());
  ASSERT_TRUE(power.wakeDisplay());
  EXPECT_FALSE(observer.isScreenSaverActive());
}

TEST(X11DisplayPowerTest, WithoutADisplayNothingHappens) {
  X11DisplayPower power(":9999");
  EXPECT_FALSE(power.sleepDisplay());
  EXPECT_FALSE(power.wakeDisplay());
  EXPECT_FALSE(power.isScreenSaverActive());
}

}  // namespace
}  // namespace tovrane
