#pragma once

#include <filesystem>
#include <string_view>

namespace tovrane {

// A user folder of `$XDG_CONFIG_HOME/user-dirs.dirs` ("DOWNLOAD", "DESKTOP"), with "$HOME"
// expanded; `fallback` under the home folder when the file does not name it.
std::filesystem::path xdgUserDirectory(std::string_view name, std::string_view fallback);

}  // namespace tovrane
