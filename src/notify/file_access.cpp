/*
 * Implements the file operations with system calls and the base file helpers. Failures come back
 * as error codes or empty results, and nothing is kept between calls. The methods differ in how
 * they treat symlinks: status() follows them, while exists() and remove() act on the link itself.
 */
#include "notify/file_access.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/atomic_file.h"
#include "base/file_descriptor.h"

namespace tovrane {

namespace fs = std::filesystem;

SystemFileAccess& SystemFileAccess::shared() {
  static SystemFileAccess access;
  return access;
}

std::error_code SystemFileAccess::read(const fs::path& path, std::string& out) {
  return readWholeFile(path, out);
}

std::error_code SystemFileAccess::write(const fs::path& path, std::string_view data,
                                        mode_t newFileMode) {
  return atomicWriteFile(path, data, newFileMode);
}

std::error_code SystemFileAccess::createDirectories(const fs::path& path, mode_t mode) {
  // Parents first, each made with the mode; an existing folder is left as it is.
  fs::path partial;
  // For "a/b" this makes "a", then "a/b".
  for (const auto& piece : path) {
    partial /= piece;
    if (::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) return lastSystemError();
  }
  // EEXIST also comes back when a plain file has the name, so the final path is checked to be a
  // folder.
  struct stat made {};
  if (::stat(path.c_str(), &made) != 0) return lastSystemError();
  if (!S_ISDIR(made.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  return {};
}

std::error_code SystemFileAccess::setMode(const fs::path& path, mode_t mode) {
  if (::chmod(path.c_str(), mode) != 0) return lastSystemError();
  return {};
}

std::error_code SystemFileAccess::copy(const fs::path& from, const fs::path& to) {
  std::error_code error;
  // With no options set, an existing target is an error and is not overwritten.
  fs::copy_file(from, to, fs::copy_options::none, error);
  return error;
}

std::error_code SystemFileAccess::remove(const fs::path& path) {
  if (::unlink(path.c_str()) != 0) return lastSystemError();
  return {};
}

std::optional<FileAccess::Status> SystemFileAccess::status(const fs::path& path) {
  struct stat found {};
  if (::stat(path.c_str(), &found) != 0) return std::nullopt;
  // The mask drops the file type bits and keeps the permissions with the setuid, setgid and sticky
  // bits.
  return Status{found.st_uid, static_cast<mode_t>(found.st_mode & 07777), S_ISDIR(found.st_mode)};
}

bool SystemFileAccess::exists(const fs::path& path) {
  struct stat found {};
  return ::lstat(path.c_str(), &found) == 0;
}

fs::path SystemFileAccess::linkTarget(const fs::path& path) {
  fs::path current = path;
  // A bound on the chain, as the kernel has one for loops.
  for (int hop = 0; hop < 40; ++hop) {
    std::error_code error;
    if (!fs::is_symlink(current, error)) return current;
    const fs::path next = fs::read_symlink(current, error);
    if (error) return current;
    // A relative target counts from the link's own folder: "/a/link" pointing to "x/y" leads to
    // "/a/x/y".
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  // After 40 hops the path reached so far is returned, which may still be a link.
  return current;
}

}  // namespace tovrane
