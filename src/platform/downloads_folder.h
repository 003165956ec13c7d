#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tovrane {

// The user's Downloads folder, where files sent from a phone land.
class DownloadsFolder {
 public:
  virtual ~DownloadsFolder() = default;

  // Where the folder is (or would be); not created here. Empty when there is no such place.
  virtual std::filesystem::path location() const = 0;
  // Bytes this user may still write on the folder's volume (measured on its nearest existing
  // parent while the folder is missing); nothing when the volume cannot be asked.
  virtual std::optional<std::uint64_t> availableBytes() const = 0;
};

}  // namespace tovrane
