#include "platform/linux/logind_power.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/linux/screen_locker_state.h"
#include "platform/linux/system_bus.h"

namespace tovrane {
namespace {

constexpr BusMethod kInhibit{"org.freedesktop.login1", "/org/freedesktop/login1",
                             "org.freedesktop.login1.Manager", "Inhibit"};
// "auto" is the session of the calling process.
constexpr const char* kOwnSession = "/org/freedesktop/login1/session/auto";
constexpr BusMethod kLockSession{"org.freedesktop.login1", kOwnSession,
                                 "org.freedesktop.login1.Session", "Lock"};
// A locker that hangs costs the caller this long at most.
constexpr std::chrono::milliseconds kLockerTimeout{500};
constexpr BusMethod kSuspend{"org.freedesktop.login1", "/org/freedesktop/login1",
                             "org.freedesktop.login1.Manager", "Suspend"};

// logind keeps the inhibitor until every copy of its descriptor is closed.
class LogindInhibitor : public PowerAssertion {
 public:
  explicit LogindInhibitor(int fd) : fd_(fd) {}
  ~LogindInhibitor() override { ::close(fd_); }
  LogindInhibitor(const LogindInhibitor&) = delete;
  LogindInhibitor& operator=(const LogindInhibitor&) = delete;

 private:
  int fd_;
};

std::unique_ptr<PowerAssertion> unavailable(const std::string& why) {
  std::fprintf(stderr, "tovrane: idle sleep is not inhibited (%s)\n", why.c_str());
  return nullptr;
}

}  // namespace

std::unique_ptr<PowerAssertion> LogindPower::preventIdleSleep(std::string_view reason) {
  SystemBus bus;
  if (!bus.connected()) return unavailable(bus.error());
  const std::string why(reason);
  const SdBusMessagePtr reply = bus.call(kInhibit, [&](sd_bus_message* request) {
    return sd_bus_message_append(request, "ssss", "idle", "Tovrane", why.c_str(), "block");
  });
  if (!reply) return unavailable(bus.error());
  int fd = -1;
  const int result = sd_bus_message_read(reply.get(), "h", &fd);
  if (result < 0) return unavailable(std::string("Inhibit reply: ") + std::strerror(-result));
  // The reply owns its descriptor and closes it with the message.
  const int held = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (held < 0) return unavailable(std::string("Inhibit descriptor: ") + std::strerror(errno));
  return std::make_unique<LogindInhibitor>(held);
}

bool LogindPower::lockScreen() {
  SystemBus bus;
  if (bus.connected() && bus.call(kLockSession)) return true;
  std::fprintf(stderr, "tovrane: the session was not locked (%s)\n", bus.error().c_str());
  return false;
}

bool LogindPower::isSessionLocked() {
  SystemBus bus;
  if (bus.connected() && bus.boolProperty("org.freedesktop.login1", kOwnSession,
                                          "org.freedesktop.login1.Session", "LockedHint")
                             .value_or(false)) {
    return true;
  }
  // Some lockers never set the hint but answer for themselves.
  return screenLockerActive(kLockerTimeout).value_or(false);
}

bool LogindPower::suspend() {
  SystemBus bus;
  // false: logind does not ask the user to authenticate; a refusal comes back as an error.
  if (bus.connected() && bus.call(kSuspend, [](sd_bus_message* request) {
        return sd_bus_message_append(request, "b", 0);
      })) {
    return true;
  }
  std::fprintf(stderr, "tovrane: the system was not suspended (%s)\n", bus.error().c_str());
  return false;
}

}  // namespace tovrane
