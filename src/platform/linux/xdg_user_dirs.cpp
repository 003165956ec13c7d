/*
 * Scans user-dirs.dirs line by line for the first usable entry of the named folder, and falls back
 * to a folder under home when the file is missing or has none.
 */
#include "platform/linux/xdg_user_dirs.h"

#include <fstream>
#include <string>

#include "base/xdg_paths.h"

namespace tovrane {

std::filesystem::path xdgUserDirectory(std::string_view name, std::string_view fallback) {
  const std::filesystem::path home = homeDirectory();
  std::ifstream in(xdgConfigHome() / "user-dirs.dirs");
  const std::string prefix = "XDG_" + std::string(name) + "_DIR=\"";
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with(prefix) || !line.ends_with('"')) continue;
    // Drops the prefix and the closing quote: XDG_DOWNLOAD_DIR="$HOME/Dl" leaves $HOME/Dl.
    std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    // The file holds either "$HOME/..." or an absolute path.
    if (value.starts_with("$HOME")) return home.string() + value.substr(5);
    if (value.starts_with('/')) return value;
  }
  return home / fallback;
}

}  // namespace tovrane
