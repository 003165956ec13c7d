#include "base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "base/file_descriptor.h"
#include "base/random.h"

namespace tovrane {
namespace {

// A name no other writer uses at the same time: pid, a counter and random bits.
std::string temporaryName(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  std::uint64_t noise = 0;  // stays 0 if the kernel has no random bytes; O_EXCL still holds
  (void)SystemRandom::shared().fill(
      std::span(reinterpret_cast<std::uint8_t*>(&noise), sizeof noise));
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".tmp-%d-%u-%016llx", static_cast<int>(::getpid()),
                counter.fetch_add(1), static_cast<unsigned long long>(noise));
  return "." + target.filename().string() + suffix;
}

std::error_code syncFolder(const std::filesystem::path& folder) {
  FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return lastSystemError();
  // Some file systems cannot sync a folder at all; the rename is as durable as they allow.
  if (::fsync(fd.get()) != 0 && errno != EINVAL) return lastSystemError();
  return {};
}

// Writes data to a new file at tempPath with the given mode; on failure nothing is left there.
std::error_code writeTemporary(const std::filesystem::path& tempPath, std::string_view data,
                               mode_t mode) {
  FileDescriptor fd(
      ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (fd.get() < 0) return lastSystemError();
  std::error_code error;
  // fchmod because the umask may have narrowed the mode given to open().
  if (::fchmod(fd.get(), mode) != 0) error = lastSystemError();
  if (!error) error = writeAll(fd.get(), data);
  if (!error && ::fsync(fd.get()) != 0) error = lastSystemError();
  const std::error_code closeError = fd.close();
  if (!error) error = closeError;
  if (error) ::unlink(tempPath.c_str());
  return error;
}

}  // namespace

std::error_code atomicWriteFile(const std::filesystem::path& path, std::string_view data,
                                mode_t newFileMode) {
  if (path.filename().empty()) return std::make_error_code(std::errc::is_a_directory);
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";

  // A symlink in path's place is replaced, not written through, so it gets newFileMode.
  mode_t mode = newFileMode & 07777;
  struct stat existing {};
  if (::lstat(path.c_str(), &existing) == 0) {
    if (S_ISREG(existing.st_mode)) mode = existing.st_mode & 07777;
  } else if (errno != ENOENT) {
    return lastSystemError();
  }

  std::filesystem::path tempPath;
  std::error_code error;
  // A clash with a leftover of another writer is retried under a new name.
  for (int attempt = 0; attempt < 16; ++attempt) {
    tempPath = folder / temporaryName(path);
    error = writeTemporary(tempPath, data, mode);
    if (error != std::errc::file_exists) break;
  }
  if (error) return error;

  if (::rename(tempPath.c_str(), path.c_str()) != 0) {
    error = lastSystemError();
    ::unlink(tempPath.c_str());
    return error;
  }
  return syncFolder(folder);
}

std::error_code readWholeFile(const std::filesystem::path& path, std::string& out) {
  // O_NONBLOCK so that a FIFO put in the file's place cannot hang the open.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return lastSystemError();
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return lastSystemError();
  if (S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::is_a_directory);
  if (!S_ISREG(info.st_mode)) return std::make_error_code(std::errc::invalid_argument);

  return readAll(fd.get(), out);
}

}  // namespace tovrane
