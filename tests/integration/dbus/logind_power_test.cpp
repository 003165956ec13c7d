/*
 * Checks how LogindPower holds idle inhibitors, locks the session and suspends, against a mock
 * logind on a private system bus rather than the machine's own. Each test starts the bus before it
 * makes a LogindPower, then judges the outcome from the other side: helper functions open their
 * own SystemBus and ask the mock which inhibitors it lists or which calls it recorded. The failure
 * cases take away the bus, the service or the session, and expect a false result together with a
 * message on stderr.
 */
#include "platform/linux/logind_power.h"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <tuple>

#include "platform/linux/system_bus.h"
#include "support/private_system_bus.h"

namespace tovrane {
namespace {

using Inhibitor = std::tuple<std::string, std::string, std::string, std::string>;

// What logind lists: (what, who, why, mode) of every inhibitor held.
std::vector<Inhibitor> listInhibitors() {
  SystemBus bus;
  const SdBusMessagePtr reply = bus.call({"org.freedesktop.login1", "/org/freedesktop/login1",
                                          "org.freedesktop.login1.Manager", "ListInhibitors"});
  EXPECT_TRUE(reply) << bus.error();
  std::vector<Inhibitor> inhibitors;
  // A failed call yields an empty list besides the recorded failure, so a caller that expects no
  // inhibitors still fails its test through the EXPECT above.
  if (!reply || sd_bus_message_enter_container(reply.get(), 'a', "(ssssuu)") < 0) return {};
  const char *what, *who, *why, *mode;
  std::uint32_t uid, pid;
  // The read returns 0 at the end of the array, which ends the loop. The four strings point into
  // the reply, so they are copied into the tuple while it is alive; uid and pid are read only
  // because the signature has them.
  while (sd_bus_message_read(reply.get(), "(ssssuu)", &what, &who, &why, &mode, &uid, &pid) > 0) {
    inhibitors.emplace_back(what, who, why, mode);
  }
  return inhibitors;
}

// logind notices a closed descriptor asynchronously.
std::vector<Inhibitor> inhibitorsOnceSettled(std::size_t expected) {
  // On a timeout the last list is returned as it is, so the caller's comparison fails and prints
  // what was still held.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::vector<Inhibitor> inhibitors = listInhibitors();
  while (inhibitors.size() != expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    inhibitors = listInhibitors();
  }
  return inhibitors;
}

constexpr const char* kReason = "Tovrane – távoli elérhetőség";

TEST(LogindPower, HoldsAnIdleInhibitorUntilTheAssertionIsDestroyed) {
  test::PrivateSystemBus system;
  ASSERT_TRUE(system.startTemplate("logind", "org.freedesktop.login1"));
  LogindPower power;

  auto first = power.preventIdleSleep(kReason);
  ASSERT_TRUE(first);
  // Read without polling: the inhibitor must already be listed when preventIdleSleep returns.
  EXPECT_EQ(listInhibitors(), (std::vector<Inhibitor>{{"idle", "Tovrane", kReason, "block"}}));

  auto second = power.preventIdleSleep("second");
  ASSERT_TRUE(second);
  EXPECT_EQ(listInhibitors().size(), 2u);

  // Two inhibitors with different reasons are held, so the one left over shows that the reset
  // released its own and not the other.
  first.reset();
  EXPECT_EQ(inhibitorsOnceSettled(1),
            (std::vector<Inhibitor>{{"idle", "Tovrane", "second", "block"}}));
  second.reset();
  EXPECT_TRUE(inhibitorsOnceSettled(0).empty());
}

TEST(LogindPower, WithoutBusOrLogindHoldsNothingAndSaysSo) {
  test::TempDir empty;
  {
    // The inner block destroys this override before the private bus below is created.
    test::ScopedEnv noBus("DBUS_SYSTEM_BUS_ADDRESS",
                          "unix:path=" + (empty / "no_bus_socket").string());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(LogindPower().preventIdleSleep(kReason));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(log.starts_with("tovrane: idle sleep is not inhibited")) << log;
    // One newline means the failure is reported in a single line.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  }
  test::PrivateSystemBus busWithoutLogind;
  ASSERT_TRUE(busWithoutLogind.started());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(LogindPower().preventIdleSleep(kReason));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Inhibit"), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

// The calls of `method` that the mock object at `path` received.
std::size_t mockCalls(const char* path, const char* method) {
  SystemBus bus;
  const SdBusMessagePtr reply = bus.call(
      {"org.freedesktop.login1", path, "org.freedesktop.DBus.Mock", "GetMethodCalls"},
      [&](sd_bus_message* request) { return sd_bus_message_append(request, "s", method); });
  EXPECT_TRUE(reply) << bus.error();
  std::size_t calls = 0;
  // Each entry is a timestamp and the call's arguments. Only the number matters, so entries are
  // skipped whole: two recorded calls give 2.
  if (!reply || sd_bus_message_enter_container(reply.get(), 'a', "(tav)") < 0) return 0;
  while (sd_bus_message_skip(reply.get(), "(tav)") > 0) ++calls;
  return calls;
}

// The last path element must equal the session id that addOwnSession passes.
constexpr const char* kOwnSession = "/org/freedesktop/login1/session/auto";

// logind resolves "auto" to the caller's session; the mock has it under that name.
void addOwnSession() {
  SystemBus bus;
  ASSERT_TRUE(bus.call({"org.freedesktop.login1", "/org/freedesktop/login1",
                        "org.freedesktop.DBus.Mock", "AddSession"},
                       [](sd_bus_message* request) {
                         // Variadic arguments are not converted to the signature's types, so the
                         // uid is cast to the 32 bits that "u" reads.
                         return sd_bus_message_append(request, "ssusb", "auto", "seat0",
                                                      static_cast<std::uint32_t>(getuid()),
                                                      "tester", 1);
                       }))
      << bus.error();
}

// What a screen locker does once it locked: the session's LockedHint goes true.
void setLockedHint(bool locked) {
  SystemBus bus;
  ASSERT_TRUE(bus.call({"org.freedesktop.login1", kOwnSession, "org.freedesktop.login1.Session",
                        "SetLockedHint"},
                       [&](sd_bus_message* request) {
                         return sd_bus_message_append(request, "b", locked ? 1 : 0);
                       }))
      << bus.error();
}

TEST(LogindPower, LocksTheSessionOfThisProcessAndReadsWhetherItIsLocked) {
  test::PrivateSystemBus system;
  ASSERT_TRUE(system.startTemplate("logind", "org.freedesktop.login1"));
  addOwnSession();
  LogindPower power;
  EXPECT_TRUE(power.lockScreen());
  EXPECT_EQ(mockCalls(kOwnSession, "Lock"), 1u);
  // The Lock call alone does not count as locked; the answer follows LockedHint, which the mock
  // changes only in the next step.
  EXPECT_FALSE(power.isSessionLocked());
  setLockedHint(true);
  EXPECT_TRUE(power.isSessionLocked());
  setLockedHint(false);
  EXPECT_FALSE(power.isSessionLocked());
}

TEST(LogindPower, ALockWithoutASessionOrWithoutLogindFailsAndSaysSo) {
  test::PrivateSystemBus system;
  ASSERT_TRUE(system.startTemplate("logind", "org.freedesktop.login1"));
  testing::internal::CaptureStderr();
  // lockScreen goes first because the captured text must start with its message.
  EXPECT_FALSE(LogindPower().lockScreen());
  EXPECT_FALSE(LogindPower().isSessionLocked());
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(log.starts_with("tovrane: the session was not locked")) << log;

  test::PrivateSystemBus busWithoutLogind;
  ASSERT_TRUE(busWithoutLogind.started());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(LogindPower().lockScreen());
  log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(log.starts_with("tovrane: the session was not locked")) << log;
}

TEST(LogindPower, SuspendsWithoutAskingTheUser) {
  test::PrivateSystemBus system;
  ASSERT_TRUE(system.startTemplate("logind", "org.freedesktop.login1"));
  EXPECT_TRUE(LogindPower().suspend());
  EXPECT_EQ(mockCalls("/org/freedesktop/login1", "Suspend"), 1u);

  // The first bus, with its logind, is still alive here, so the expected failure also shows that a
  // new LogindPower reaches the later bus.
  test::PrivateSystemBus busWithoutLogind;
  ASSERT_TRUE(busWithoutLogind.started());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(LogindPower().suspend());
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(log.starts_with("tovrane: the system was not suspended")) << log;
}

}  // namespace
}  // namespace tovrane
