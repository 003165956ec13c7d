#include "platform/linux/hostnamed_computer_name.h"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <thread>

#include "platform/linux/system_bus.h"
#include "support/private_system_bus.h"

namespace tovrane {
namespace {

constexpr const char* kHostnamed = "org.freedesktop.hostname1";

std::string kernelHostName() {
  char name[HOST_NAME_MAX + 1] = {};
  EXPECT_EQ(::gethostname(name, sizeof name - 1), 0);
  return name;
}

// A stand-in hostnamed that has only the PrettyHostname property.
void startHostnamed(test::PrivateSystemBus& system, const std::string& prettyName) {
  ASSERT_TRUE(system.startMock({kHostnamed, "/org/freedesktop/hostname1", kHostnamed}, kHostnamed));
  SystemBus bus;
  const SdBusMessagePtr reply = bus.call(
      {kHostnamed, "/org/freedesktop/hostname1", "org.freedesktop.DBus.Mock", "AddProperty"},
      [&](sd_bus_message* request) {
        return sd_bus_message_append(request, "ssv", kHostnamed, "PrettyHostname", "s",
                                     prettyName.c_str());
      });
  ASSERT_TRUE(reply) << bus.error();
}

// The name once its first read from the bus has ended.
std::string readName() {
  HostnamedComputerName name;
  name.start();
  EXPECT_TRUE(name.waitUntilRead(std::chrono::seconds(20)));
  return name.localizedName();
}

// Asks the stand-in to change the name, as hostnamed does when the user renames the computer: the
// new value and a PropertiesChanged signal.
void renameTo(const std::string& prettyName) {
  SystemBus bus;
  const SdBusMessagePtr reply = bus.call(
      {kHostnamed, "/org/freedesktop/hostname1", "org.freedesktop.DBus.Mock", "UpdateProperties"},
      [&](sd_bus_message* request) {
        return sd_bus_message_append(request, "sa{sv}", kHostnamed, 1, "PrettyHostname", "s",
                                     prettyName.c_str());
      });
  ASSERT_TRUE(reply) << bus.error();
}

TEST(HostnamedComputerName, PrefersThePrettyHostName) {
  test::PrivateSystemBus system;
  startHostnamed(system, "Anna gépe – iroda");
  EXPECT_EQ(readName(), "Anna gépe – iroda");
}

TEST(HostnamedComputerName, FallsBackToTheKernelHostName) {
  {
    test::PrivateSystemBus system;
    startHostnamed(system, "");
    EXPECT_EQ(readName(), kernelHostName()) << "empty pretty name";
  }
  {
    test::PrivateSystemBus system;
    EXPECT_EQ(readName(), kernelHostName()) << "no hostnamed";
  }
  test::TempDir empty;
  test::ScopedEnv noBus("DBUS_SYSTEM_BUS_ADDRESS",
                        "unix:path=" + (empty / "no_bus_socket").string());
  EXPECT_EQ(readName(), kernelHostName()) << "no system bus";
}

// Read once, then again on each change hostnamed signals; never from the caller's thread.
TEST(HostnamedComputerName, FollowsARename) {
  test::PrivateSystemBus system;
  startHostnamed(system, "Anna gépe");
  HostnamedComputerName name;
  // Before the thread has read anything, the kernel's name stands in.
  EXPECT_EQ(name.localizedName(), kernelHostName());
  name.start();
  ASSERT_TRUE(name.waitUntilRead(std::chrono::seconds(20)));
  EXPECT_EQ(name.localizedName(), "Anna gépe");
  for (const std::string next : {"Béla gépe", "", "Anna gépe – iroda"}) {
    renameTo(next);
    const std::string expected = next.empty() ? kernelHostName() : next;
    // A hang check: the signal arrives within moments, not within any set time.
    for (int tries = 0; tries < 2000 && name.localizedName() != expected; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(name.localizedName(), expected);
  }
}

}  // namespace
}  // namespace tovrane
