#include "platform/linux/hostnamed_computer_name.h"

#include <unistd.h>

#include <climits>

#include "platform/linux/system_bus.h"

namespace tovrane {
namespace {

std::string kernelHostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace

std::string HostnamedComputerName::localizedName() const {
  SystemBus bus;
  if (bus.connected()) {
    const auto pretty =
        bus.stringProperty("org.freedesktop.hostname1", "/org/freedesktop/hostname1",
                           "org.freedesktop.hostname1", "PrettyHostname");
    if (pretty && !pretty->empty()) return *pretty;
  }
  return kernelHostName();
}

}  // namespace tovrane
