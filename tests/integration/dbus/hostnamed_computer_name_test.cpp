#include "platform/linux/hostnamed_computer_name.h"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <climits>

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

TEST(HostnamedComputerName, PrefersThePrettyHostName) {
  test::PrivateSystemBus system;
  startHostnamed(system, "Anna gépe – iroda");
  EXPECT_EQ(HostnamedComputerName().localizedName(), "Anna gépe – iroda");
}

TEST(HostnamedComputerName, FallsBackToTheKernelHostName) {
  {
    test::PrivateSystemBus system;
    startHostnamed(system, "");
    EXPECT_EQ(HostnamedComputerName().localizedName(), kernelHostName()) << "empty pretty name";
  }
  {
    test::PrivateSystemBus system;
    EXPECT_EQ(HostnamedComputerName().localizedName(), kernelHostName()) << "no hostnamed";
  }
  test::TempDir empty;
  test::ScopedEnv noBus("DBUS_SYSTEM_BUS_ADDRESS",
                        "unix:path=" + (empty / "no_bus_socket").string());
  EXPECT_EQ(HostnamedComputerName().localizedName(), kernelHostName()) << "no system bus";
}

}  // namespace
}  // namespace tovrane
