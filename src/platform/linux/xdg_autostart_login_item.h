#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/xdg_paths.h"
#include "platform/login_item.h"

namespace tovrane {

// The login item as an XDG autostart entry, "tovrane.desktop" in the autostart folder
// ($XDG_CONFIG_HOME/autostart by default), which desktop sessions start at login.
class XdgAutostartLoginItem : public LoginItem {
 public:
  explicit XdgAutostartLoginItem(std::filesystem::path executable,
                                 std::filesystem::path autostartFolder = xdgConfigHome() /
                                                                         "autostart");

  // Enabled while the entry exists and the user has not switched it off in the session's
  // settings (Hidden=true or X-GNOME-Autostart-enabled=false); switchedOffByUser when they did.
  LoginItemStatus status() const override;
  // Writes the entry atomically; an executable path that is not UTF-8 cannot be written into it.
  std::error_code registerItem() override;
  std::error_code unregisterItem() override;

  const std::filesystem::path& entryPath() const { return entryPath_; }

 private:
  std::filesystem::path executable_;
  std::filesystem::path entryPath_;
};

// One argument as written in the Exec key of a desktop entry: quoted when it holds a reserved
// character, '%' doubled, then escaped as a key-file string (so a literal backslash inside the
// quotes takes four backslashes in the file).
std::string desktopEntryExecArgument(std::string_view argument);

}  // namespace tovrane
