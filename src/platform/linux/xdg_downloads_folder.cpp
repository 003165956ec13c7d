#include "platform/linux/xdg_downloads_folder.h"

#include <sys/statvfs.h>

#include <system_error>

#include "platform/linux/xdg_user_dirs.h"

namespace tovrane {

std::filesystem::path XdgDownloadsFolder::location() const {
  return xdgUserDirectory("DOWNLOAD", "Downloads");
}

std::optional<std::uint64_t> XdgDownloadsFolder::availableBytes() const {
  std::filesystem::path place = location();
  if (place.empty()) return std::nullopt;
  // A folder not made yet will be made on the volume of its nearest existing parent.
  std::error_code error;
  while (!std::filesystem::exists(place, error) && place.has_relative_path()) {
    place = place.parent_path();
  }
  struct statvfs volume {};
  if (::statvfs(place.c_str(), &volume) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
}

}  // namespace tovrane
