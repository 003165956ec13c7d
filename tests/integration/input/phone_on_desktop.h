#pragma once

// A paired phone driving the X desktop end to end: the scripted phone over loopback TLS, the
// host with the XTest injector and the EWMH window-manager requests.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "base/manual_queue.h"
#include "platform/linux/atspi_focus_probe.h"
#include "platform/linux/ewmh_window_manager_actions.h"
#include "platform/linux/ewmh_window_server.h"
#include "platform/linux/xtest_input_injector.h"
#include "support/fake_host_world.h"
#include "support/greeted_phone.h"
#include "support/test_phone.h"

namespace tovrane::test {

// The main queue's thread: runs what the host posts there until stopped, with virtual time
// keeping pace with real time, so tasks posted for later (paced typing, restores) run too.
class MainQueueThread {
 public:
  explicit MainQueueThread(VirtualTime& time)
      : thread_([this, &time] {
          using namespace std::chrono_literals;
          while (!stop_) {
            const auto before = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(1ms);
            time.advance(std::chrono::steady_clock::now() - before);
          }
        }) {}
  ~MainQueueThread() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class PhoneOnDesktop : public testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display != nullptr && *display != '\0')
        << "DISPLAY is not set: run under scripts/test, which starts Xvfb and exports DISPLAY";
    ASSERT_TRUE(injector_.canInject()) << "the X server on DISPLAY offers no XTEST";
    world_ = std::make_unique<FakeHostWorld>(
        FakeHostWorld::Transport::loopbackTls, false, [this](FakeHostWorld& world) {
          world.realInjector = &injector_;
          world.realWindowManager = &windowManager_;
          world.realWindowServer = &windowServer_;
          world.realFocusProbe = &focusProbe_;
          // The captured display is the Xvfb screen that scripts/test starts.
          world.displays.setDisplays({{1, "Xvfb", {0, 0, 1920, 1080}, 60, true}});
        });
    mainThread_ = std::make_unique<MainQueueThread>(world_->time);
    const std::uint16_t port = world_->tlsPort();
    ASSERT_NE(port, 0) << "the listener did not become ready";
    std::string error;
    phone_ = greetedPhone(port, world_->device, &error);
    ASSERT_NE(phone_, nullptr) << error;
  }

  void TearDown() override {
    if (phone_) phone_->close();
    // The main queue stops before the host goes: the world runs what is left itself.
    mainThread_.reset();
    focusProbe_.stop();
    world_.reset();
  }

  void command(const nlohmann::json& message) { ASSERT_TRUE(phone_->sendCommand(message)); }

  // Made before the world and gone after it: the host uses them until it is released.
  VirtualTime injectorTime_;
  ManualQueue injectorQueue_{injectorTime_};
  XTestInputInjector injector_{injectorQueue_};
  EwmhWindowManagerActions windowManager_;
  EwmhWindowServer windowServer_;
  AtspiFocusProbe focusProbe_;
  std::unique_ptr<FakeHostWorld> world_;
  std::unique_ptr<MainQueueThread> mainThread_;
  std::unique_ptr<TestPhone> phone_;
};

}  // namespace tovrane::test
