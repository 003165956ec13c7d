#pragma once

#include <filesystem>

namespace tovrane {

// $XDG_CONFIG_HOME, else $HOME/.config (an unset or relative value counts as unset).
std::filesystem::path xdgConfigHome();
// $XDG_DATA_HOME, else $HOME/.local/share.
std::filesystem::path xdgDataHome();
// $HOME, else the password database's home of the current user.
std::filesystem::path homeDirectory();

}  // namespace tovrane
