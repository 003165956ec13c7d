#pragma once

#include <chrono>
#include <optional>

namespace tovrane {

// The desktop's own screen locker, where one answers on the session bus as
// org.freedesktop.ScreenSaver (GNOME, KDE, Xfce): whether it shows now. Nothing when no locker
// answers within `timeout`. Blocks for up to `timeout`: never call it on the desktop's thread.
std::optional<bool> screenLockerActive(std::chrono::milliseconds timeout);

}  // namespace tovrane
