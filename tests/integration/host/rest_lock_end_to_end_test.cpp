// "rest" through the real program, against a logind mock on a private system bus, a screen
// locker mock on a private session bus and the X screen saver of the shared desktop: the display
// goes dark only for a session that logind or the locker says is locked. A screen saver that
// another client forced on, or that the program's own display sleep left on, is no lock.
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/linux/file_secret_store.h"
#include "platform/linux/system_bus.h"
#include "platform/linux/x11_display_power.h"
#include "support/greeted_phone.h"
#include "support/private_system_bus.h"
#include "support/running_app.h"
#include "support/seeded_device.h"
#include "support/test_dirs.h"

namespace tovrane::test {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kOwnSession = "/org/freedesktop/login1/session/auto";
constexpr const char* kNotLocked = "A Mac nem zárolható.";
constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kLocker = "org.freedesktop.ScreenSaver";

// A method of a dbusmock object replaced by Python code.
void mockMethod(SystemBus::Bus bus, const char* service, const char* path, const char* interface,
                const char* name, const char* outSignature, const std::string& code) {
  SystemBus connection(bus);
  ASSERT_TRUE(connection.call({service, path, "org.freedesktop.DBus.Mock", "AddMethod"},
                              [&](sd_bus_message* request) {
                                return sd_bus_message_append(request, "sssss", interface, name, "",
                                                             outSignature, code.c_str());
                              }))
      << connection.error();
}

// What logind's Lock does: tell the session's screen locker, which may or may not lock.
void lockSetsLockedHint(bool sets) {
  std::string code = "self.EmitSignal('', 'Lock', '', [])";
  if (sets) code += "; self.UpdateProperties('', {'LockedHint': dbus.Boolean(True)})";
  mockMethod(SystemBus::Bus::system, kLogind, kOwnSession, "org.freedesktop.login1.Session", "Lock",
             "", code);
}

void setLockedHint(bool locked) {
  SystemBus bus;
  ASSERT_TRUE(bus.call(
      {kLogind, kOwnSession, "org.freedesktop.login1.Session", "SetLockedHint"},
      [&](sd_bus_message* request) { return sd_bus_message_append(request, "b", locked ? 1 : 0); }))
      << bus.error();
}

class RestEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs the X desktop of scripts/test";
    ASSERT_TRUE(system_.startTemplate("logind", kLogind));
    // logind resolves "auto" to the caller's session; the mock has it under that name.
    SystemBus bus;
    ASSERT_TRUE(
        bus.call({kLogind, "/org/freedesktop/login1", "org.freedesktop.DBus.Mock", "AddSession"},
                 [](sd_bus_message* request) {
                   return sd_bus_message_append(request, "ssusb", "auto", "seat0",
                                                static_cast<std::uint32_t>(getuid()), "tester", 1);
                 }))
        << bus.error();
    ASSERT_TRUE(session_.started());
    const auto environment = appHomeEnvironment(home_.path());
    FileSecretStore secrets(std::filesystem::path(environment.at("XDG_DATA_HOME")) / "tovrane" /
                            "secure");
    device_ = seedPairedDevice(secrets);
    app_ = std::make_unique<RunningApp>(
        home_.path(),
        std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", session_.address()}});
    ASSERT_TRUE(app_->waitUntilListening()) << testing::PrintToString(app_->lines());
  }

  void TearDown() override {
    if (app_) {
      EXPECT_TRUE(app_->stop());
    }
  }

  // The program's answer to "rest": its activity or its error.
  std::optional<json> rest() {
    std::string error;
    const auto phone = greetedPhone(kAppPort, device_, &error);
    if (!phone) {
      ADD_FAILURE() << error;
      return std::nullopt;
    }
    if (!phone->sendCommand({{"type", "rest"}})) return std::nullopt;
    while (const auto message = phone->readMessage(10s)) {
      if (!message->json) continue;
      const std::string type = message->json->value("type", "");
      if (type == "activity" || type == "error") return message->json;
    }
    return std::nullopt;
  }

  PrivateSystemBus system_;
  PrivateSystemBus session_{"DBUS_SESSION_BUS_ADDRESS"};
  TempDir home_;
  SeededDevice device_;
  std::unique_ptr<RunningApp> app_;
};

TEST_F(RestEndToEnd, OnlyLogindOrTheLockerConfirmALock) {
  // Another client holds the X screen saver on throughout; the shared display never stays dark.
  X11DisplayPower saver;
  struct Waker {
    X11DisplayPower& power;
    ~Waker() { power.wakeDisplay(); }
  } waker{saver};
  ASSERT_TRUE(saver.sleepDisplay());

  const struct {
    const char* name;
    bool lockSetsHint;
    bool lockerAnswers;
    bool locked;
  } cases[] = {
      {"Lock leaves LockedHint false, no locker answers", false, false, false},
      {"Lock sets LockedHint", true, false, true},
      // After a "rest" the program's own display sleep holds the screen saver on as well.
      {"again Lock leaves LockedHint false", false, false, false},
      {"the locker on the session bus says it is active", false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setLockedHint(false);
    lockSetsLockedHint(c.lockSetsHint);
    if (c.lockerAnswers) {
      ASSERT_GT(session_.startService({"/usr/bin/python3", "-m", "dbusmock", "--session", kLocker,
                                       "/org/freedesktop/ScreenSaver", kLocker},
                                      kLocker),
                0);
      mockMethod(SystemBus::Bus::session, kLocker, "/org/freedesktop/ScreenSaver", kLocker,
                 "GetActive", "b", "ret = True");
    }
    const auto answer = rest();
    ASSERT_TRUE(answer.has_value());
    if (c.locked) {
      EXPECT_EQ((*answer)["type"], "activity") << answer->dump();
      EXPECT_EQ((*answer)["messageCode"], "rest.ready") << answer->dump();
    } else {
      EXPECT_EQ((*answer)["type"], "error") << answer->dump();
      EXPECT_EQ((*answer)["message"], kNotLocked) << answer->dump();
    }
  }
}

}  // namespace
}  // namespace tovrane::test
