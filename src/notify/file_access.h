#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tovrane {

// The file operations of the helper installer and the hook installer, behind one seam so tests
// can make any of them fail (the tests may run as root, whom file modes do not stop).
class FileAccess {
 public:
  struct Status {
    uid_t owner = 0;
    mode_t mode = 0;  // permission bits only
    bool isDirectory = false;
  };

  virtual ~FileAccess() = default;

  // The whole file; no_such_file_or_directory when it does not exist.
  virtual std::error_code read(const std::filesystem::path& path, std::string& out) = 0;
  // Atomic replacement (see atomicWriteFile); an existing file keeps its mode.
  virtual std::error_code write(const std::filesystem::path& path, std::string_view data,
                                mode_t newFileMode) = 0;
  // Creates the folder and its missing parents; the new ones get `mode`.
  virtual std::error_code createDirectories(const std::filesystem::path& path, mode_t mode) = 0;
  virtual std::error_code setMode(const std::filesystem::path& path, mode_t mode) = 0;
  // Copies a file to a path where nothing exists yet.
  virtual std::error_code copy(const std::filesystem::path& from,
                               const std::filesystem::path& to) = 0;
  virtual std::error_code remove(const std::filesystem::path& path) = 0;
  // Following symlinks; nothing when the path does not exist or cannot be examined.
  virtual std::optional<Status> status(const std::filesystem::path& path) = 0;
  // Whether anything, even a dangling symlink, is at the path.
  virtual bool exists(const std::filesystem::path& path) = 0;
  // The file a symlink chain ends at (relative links resolved against their folder); the path
  // itself when it is no link. An edit there keeps the user's link in place.
  virtual std::filesystem::path linkTarget(const std::filesystem::path& path) = 0;
};

// The real file system.
class SystemFileAccess final : public FileAccess {
 public:
  static SystemFileAccess& shared();

  std::error_code read(const std::filesystem::path& path, std::string& out) override;
  std::error_code write(const std::filesystem::path& path, std::string_view data,
                        mode_t newFileMode) override;
  std::error_code createDirectories(const std::filesystem::path& path, mode_t mode) override;
  std::error_code setMode(const std::filesystem::path& path, mode_t mode) override;
  std::error_code copy(const std::filesystem::path& from, const std::filesystem::path& to) override;
  std::error_code remove(const std::filesystem::path& path) override;
  std::optional<Status> status(const std::filesystem::path& path) override;
  bool exists(const std::filesystem::path& path) override;
  std::filesystem::path linkTarget(const std::filesystem::path& path) override;
};

}  // namespace tovrane
