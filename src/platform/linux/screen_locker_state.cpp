#include "platform/linux/screen_locker_state.h"

#include <systemd/sd-bus.h>

#include "platform/linux/system_bus.h"

namespace tovrane {

std::optional<bool> screenLockerActive(std::chrono::milliseconds timeout) {
  // A connection of this call's own: sd-bus connections belong to one thread.
  SystemBus bus(SystemBus::Bus::session);
  if (!bus.connected()) return std::nullopt;
  const SdBusMessagePtr reply =
      bus.call({"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                "org.freedesktop.ScreenSaver", "GetActive"},
               {}, timeout);
  int active = 0;
  if (!reply || sd_bus_message_read(reply.get(), "b", &active) < 0) return std::nullopt;
  return active != 0;
}

}  // namespace tovrane
