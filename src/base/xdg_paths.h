#pragma once

#include <filesystem>

namespace tovrane {

// $XDG_CONFIG_HOME, else $HOME/.config. An unset, empty or relative value counts as unset, as
// the XDG base-directory rules ask. Empty when no home folder can be found either.
std::filesystem::path xdgConfigHome();
// $XDG_DATA_HOME, else $HOME/.local/share; same rules.
std::filesystem::path xdgDataHome();
// $XDG_STATE_HOME, else $HOME/.local/state; same rules.
std::filesystem::path xdgStateHome();
// $HOME when it is an absolute path, else the password database's home of the current user;
// empty when neither is known.
std::filesystem::path homeDirectory();

}  // namespace tovrane
