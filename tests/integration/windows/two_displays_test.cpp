// Two displays on one private X screen: a 2560x800 Xvfb split into the RandR monitors LEFT
// (carrying the screen's output) and RIGHT by a client of the test, which later deletes them
// again, as an unplug of the second screen would. The host reads them through its RandR display
// source, moves the pointer with XTest and focuses windows under openbox; the screen streamer is a
// fake that keeps the capture selection.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "integration/input/phone_on_desktop.h"
#include "integration/windows/fixture_windows.h"
#include "platform/linux/xrandr_display_source.h"
#include "support/greeted_phone.h"
#include "support/private_x_server.h"
#include "support/spawned_process.h"

// Last: Xlib defines macros (None, Bool, Status) that would break GoogleTest's headers.
#include "integration/windows/split_screen.h"

namespace tovrane {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class TwoDisplaysTest : public testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<test::PrivateXServer>("2560x800x24");
    const std::string name = server_->name();
    // The monitors come first, so the window manager starts on two displays.
    split_ = std::make_unique<test::SplitScreen>(server_->name());
    ASSERT_TRUE(split_->open());
    openbox_ = std::make_unique<test::SpawnedProcess>(
        std::vector<std::string>{"/usr/bin/openbox"},
        std::map<std::string, std::string>{{"DISPLAY", name}});
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!split_->windowManagerRuns() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(split_->windowManagerRuns()) << "openbox did not start on " << name;
    injector_ = std::make_unique<XTestInputInjector>(injectorQueue_, server_->name());
    windowServer_ = std::make_unique<EwmhWindowServer>(server_->name());
    world_ = std::make_unique<test::FakeHostWorld>(
        test::FakeHostWorld::Transport::loopbackTls, false, [&](test::FakeHostWorld& world) {
          displays_ = std::make_unique<XrandrDisplaySource>(world.mainQueue, server_->name());
          world.realDisplays = displays_.get();
          world.realInjector = injector_.get();
          world.realWindowServer = windowServer_.get();
          world.streamer.setMainDisplayID(split_->left);
          second_ = test::seedPairedDevice(world.secrets, "9C1E7A35-2B4D-4F68-8A90-B1C2D3E4F5A6",
                                           "Második telefon");
        });
    mainThread_ = std::make_unique<test::MainQueueThread>(world_->time);
    phone_ = connect(world_->device);
    other_ = connect(second_);
    ASSERT_TRUE(phone_ && other_);
  }

  void TearDown() override {
    for (auto* phone : {phone_.get(), other_.get()}) {
      if (phone) phone->close();
    }
    mainThread_.reset();
    // The host reads the display source until it is gone; the source posts to the world's queue.
    if (world_) world_->release(world_->host, world_->threadHostQueue.get());
    displays_.reset();
    world_.reset();
  }

  std::unique_ptr<test::TestPhone> connect(const test::SeededDevice& device) {
    std::string error;
    auto phone = test::greetedPhone(world_->tlsPort(), device, &error);
    EXPECT_NE(phone, nullptr) << error;
    return phone;
  }

  static json reply(test::TestPhone& phone, const char* type) {
    const auto message = phone.waitForType(type, 10s);
    EXPECT_TRUE(message.has_value()) << "no " << type;
    return message.value_or(json::object());
  }

  // Starts watching on the phone; returns the display list it is sent.
  static json watch(test::TestPhone& phone) {
    EXPECT_TRUE(phone.sendCommand({{"type", "screenStart"}}));
    return reply(phone, "screenDisplays");
  }

  // The pointer as the host's injector reads it, on the main queue. The host posts its warp
  // there before the display list it sends, and the injector's connection keeps its requests in
  // order, so a warp that the list followed has happened by now.
  PointerPoint pointerAfterSwitch() {
    auto read = std::make_shared<std::promise<std::optional<PointerPoint>>>();
    auto location = read->get_future();
    world_->mainQueue.post([read, this] { read->set_value(injector_->pointerLocation()); });
    if (location.wait_for(10s) != std::future_status::ready) {
      ADD_FAILURE() << "the main queue did not run";
      return {};
    }
    const auto point = location.get();
    EXPECT_TRUE(point.has_value());
    return point.value_or(PointerPoint{});
  }

  std::unique_ptr<test::PrivateXServer> server_;
  std::unique_ptr<test::SpawnedProcess> openbox_;
  std::unique_ptr<test::SplitScreen> split_;
  VirtualTime injectorTime_;
  ManualQueue injectorQueue_{injectorTime_};
  std::unique_ptr<XTestInputInjector> injector_;
  std::unique_ptr<EwmhWindowServer> windowServer_;
  std::unique_ptr<XrandrDisplaySource> displays_;
  test::SeededDevice second_;
  std::unique_ptr<test::FakeHostWorld> world_;
  std::unique_ptr<test::MainQueueThread> mainThread_;
  std::unique_ptr<test::TestPhone> phone_;
  std::unique_ptr<test::TestPhone> other_;
};

TEST_F(TwoDisplaysTest, ScreenDisplaySwitchesAndWarpsThePointerOnlyFromTheOtherDisplay) {
  const json listed = watch(*phone_);
  ASSERT_EQ(listed["displays"].size(), 2u) << listed.dump();
  EXPECT_EQ(listed["selected"], split_->left);

  // The pointer is already on RIGHT: the capture switches, the pointer stays.
  split_->warp(2000, 700);
  const std::size_t resets = world_->videoEncoder.count("invalidate");
  ASSERT_TRUE(phone_->sendCommand({{"type", "screenDisplay"}, {"id", split_->right}}));
  EXPECT_EQ(reply(*phone_, "screenDisplays")["selected"], split_->right);
  EXPECT_EQ(world_->streamer.state().capturedDisplayID, split_->right);
  EXPECT_GT(world_->videoEncoder.count("invalidate"), resets) << "the video pipeline was not reset";
  EXPECT_EQ(pointerAfterSwitch(), (PointerPoint{2000, 700}));

  // Back to LEFT from RIGHT: the pointer moves to LEFT's centre.
  ASSERT_TRUE(phone_->sendCommand({{"type", "screenDisplay"}, {"id", split_->left}}));
  EXPECT_EQ(reply(*phone_, "screenDisplays")["selected"], split_->left);
  EXPECT_EQ(pointerAfterSwitch(), (PointerPoint{640, 400}));
}

TEST_F(TwoDisplaysTest, WindowFocusOnTheOtherDisplaySwitchesTheCaptureButNotThePointer) {
  watch(*phone_);
  const test::FixtureWindows windows({"Right:1500,200,500x300"}, {{"DISPLAY", server_->name()}});
  ASSERT_EQ(windows.ids().count("Right"), 1u);
  const unsigned long id = windows.ids().at("Right");
  split_->warp(100, 100);

  ASSERT_TRUE(phone_->sendCommand({{"type", "windowFocus"}, {"id", id}}));
  const json focused = reply(*phone_, "windowFocused");
  EXPECT_EQ(focused["ok"], true);
  EXPECT_EQ(focused["display"], split_->right);
  EXPECT_EQ(reply(*phone_, "screenDisplays")["selected"], split_->right);
  EXPECT_EQ(world_->streamer.state().capturedDisplayID, split_->right);
  EXPECT_EQ(pointerAfterSwitch(), (PointerPoint{100, 100}));
}

TEST_F(TwoDisplaysTest, WhenTheOtherDisplayIsUnpluggedEveryWatcherGetsTheMainDisplay) {
  watch(*phone_);
  watch(*other_);
  ASSERT_TRUE(phone_->sendCommand({{"type", "screenDisplay"}, {"id", split_->right}}));
  EXPECT_EQ(reply(*phone_, "screenDisplays")["selected"], split_->right);
  reply(*other_, "screenDisplays");

  split_->unplug();
  for (auto* phone : {phone_.get(), other_.get()}) {
    // The unplug arrives as one change or two; the last list names the one display left.
    json displays = reply(*phone, "screenDisplays");
    while (displays["displays"].size() != 1) {
      const auto next = phone->waitForType("screenDisplays", 10s);
      if (!next) break;
      displays = *next;
    }
    ASSERT_EQ(displays["displays"].size(), 1u) << displays.dump();
    EXPECT_EQ(displays["displays"][0]["width"], 2560);
    EXPECT_EQ(displays["selected"], displays["displays"][0]["id"]);
  }
  EXPECT_NE(world_->streamer.state().capturedDisplayID, split_->right);
}

}  // namespace
}  // namespace tovrane
