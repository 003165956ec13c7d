#include "platform/linux/file_secret_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>

#include "base/base64.h"
#include "base/file_descriptor.h"
#include "base/xdg_paths.h"

namespace tovrane {

using namespace secret_status;

namespace {

constexpr std::string_view kItemPrefix = "item-";
constexpr std::string_view kAsidePrefix = "aside-";
constexpr std::string_view kTempPrefix = ".tmp-";
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kItemMode = 0600;

// base64url without padding: no '/', no '.', so an encoded name is one plain path component and
// can never be "." or ".." or collide with the temporary and aside names.
std::string encodeName(std::string_view account) {
  std::string text = base64Encode(account);
  while (!text.empty() && text.back() == '=') text.pop_back();
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return text;
}

// Refuses what is not plainly ours, and tightens a mode that lets others in.
std::int32_t checkOwnedAndPrivate(int fd, bool directory, mode_t privateMode) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return kIo;
  const bool rightKind = directory ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode);
  if (!rightKind || info.st_uid != ::geteuid()) return kRefused;
  if ((info.st_mode & 077) != 0 && ::fchmod(fd, privateMode) != 0) return kRefused;
  return kSuccess;
}

std::int32_t statusForOpenError(int error) {
  switch (error) {
    case ENOENT:
      return kItemNotFound;
    case ELOOP:
    case ENOTDIR:
    case EACCES:
    case EPERM:
      return kRefused;
    default:
      return kIo;
  }
}

std::int32_t readItem(int folderFd, const std::string& name, std::string& data) {
  // O_NONBLOCK: a FIFO planted in the folder must not block the host queue before it is refused.
  FileDescriptor file(
      ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) return statusForOpenError(errno);
  const int fd = file.get();
  if (const std::int32_t status = checkOwnedAndPrivate(fd, false, kItemMode); status != kSuccess) {
    return status;
  }
  return readAll(fd, data) ? kIo : kSuccess;
}

// What sits under a name now: nothing, one of our regular files, or something to refuse.
std::int32_t inspectEntry(int folderFd, const std::string& name, bool& exists) {
  struct stat info {};
  if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    exists = false;
    return errno == ENOENT ? kSuccess : kIo;
  }
  exists = true;
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return kRefused;
  return kSuccess;
}

std::int32_t openFolder(const std::filesystem::path& path, bool create, FileDescriptor& folder) {
  // Never fall back to a folder relative to wherever the process happens to run.
  if (path.empty() || path.is_relative()) return kIo;
  if (create) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return kIo;
    if (::mkdir(path.c_str(), kFolderMode) != 0 && errno != EEXIST) return kIo;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return statusForOpenError(errno);
  folder.reset(fd);
  return checkOwnedAndPrivate(fd, true, kFolderMode);
}

// A new private file with the data, synced to disk, under a fresh temporary name.
std::int32_t writeTemporary(int folderFd, std::string_view data, std::uint64_t& counter,
                            std::string& tempName) {
  FileDescriptor file;
  for (int attempt = 0; attempt < 100 && file.get() < 0; ++attempt) {
    tempName =
        std::string(kTempPrefix) + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    const int fd = ::openat(folderFd, tempName.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kItemMode);
    if (fd >= 0) {
      file.reset(fd);
    } else if (errno != EEXIST) {
      return kIo;
    }
  }
  if (file.get() < 0) return kIo;
  const bool written = !writeAll(file.get(), data) && ::fsync(file.get()) == 0;
  const bool closed = !file.close();
  if (!written || !closed) {
    ::unlinkat(folderFd, tempName.c_str(), 0);
    return kIo;
  }
  return kSuccess;
}

// The opened folder, the account's file name in it and whether something ours is there now. A
// symlink or another user's file under the name is refused, never replaced or moved.
struct ItemLocation {
  FileDescriptor folder;
  std::string name;
  bool exists = false;
};

std::int32_t locateItem(const std::filesystem::path& folderPath, std::string_view account,
                        bool createFolder, ItemLocation& item) {
  item.name = FileSecretStore::fileNameFor(account);
  if (item.name.empty()) return kParam;
  if (const std::int32_t status = openFolder(folderPath, createFolder, item.folder);
      status != kSuccess) {
    return status;
  }
  return inspectEntry(item.folder.get(), item.name, item.exists);
}

}  // namespace

std::filesystem::path FileSecretStore::defaultFolder() {
  const std::filesystem::path data = xdgDataHome();
  if (data.empty()) return {};
  return data / "tovrane" / "secure";
}

std::string FileSecretStore::fileNameFor(std::string_view account) {
  // 168 bytes encode to 224 characters: with the aside marker and counter still under the
  // 255-byte limit of a file name.
  if (account.size() > kMaxAccountBytes) return {};
  return std::string(kItemPrefix) + encodeName(account);
}

FileSecretStore::FileSecretStore() : FileSecretStore(defaultFolder()) {}

FileSecretStore::FileSecretStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::int32_t FileSecretStore::read(std::string_view account, std::string& data) {
  const std::string name = fileNameFor(account);
  if (name.empty()) return kParam;
  FileDescriptor folder;
  if (const std::int32_t status = openFolder(folder_, false, folder); status != kSuccess) {
    return status;
  }
  return readItem(folder.get(), name, data);
}

std::int32_t FileSecretStore::add(std::string_view account, std::string_view data) {
  return write(account, data, WriteMode::add);
}

std::int32_t FileSecretStore::update(std::string_view account, std::string_view data) {
  return write(account, data, WriteMode::update);
}

std::int32_t FileSecretStore::write(std::string_view account, std::string_view data,
                                    WriteMode mode) {
  ItemLocation item;
  if (const std::int32_t status = locateItem(folder_, account, true, item); status != kSuccess) {
    return status;
  }
  if (mode == WriteMode::add && item.exists) return kDuplicateItem;
  if (mode == WriteMode::update && !item.exists) return kItemNotFound;
  const int folder = item.folder.get();

  std::string tempName;
  if (const std::int32_t status = writeTemporary(folder, data, tempCounter_, tempName);
      status != kSuccess) {
    return status;
  }
  // An add must not replace an item that appeared meanwhile.
  const unsigned flags = mode == WriteMode::add ? RENAME_NOREPLACE : 0;
  if (::renameat2(folder, tempName.c_str(), folder, item.name.c_str(), flags) != 0) {
    const int error = errno;
    ::unlinkat(folder, tempName.c_str(), 0);
    return error == EEXIST ? kDuplicateItem : kIo;
  }
  if (::fsync(folder) != 0) return kIo;

  if (afterWrite_) afterWrite_(folder_ / item.name);
  std::string stored;
  const std::int32_t status = readItem(folder, item.name, stored);
  if (status == kItemNotFound) return kIo;
  if (status != kSuccess) return status;
  return stored == data ? kSuccess : kIo;
}

std::int32_t FileSecretStore::moveAside(std::string_view account, std::string* keptAt) {
  ItemLocation item;
  if (const std::int32_t status = locateItem(folder_, account, false, item); status != kSuccess) {
    return status;
  }
  if (!item.exists) return kItemNotFound;
  const int folder = item.folder.get();
  const std::string base = std::string(kAsidePrefix) + encodeName(account) + "-";
  for (unsigned counter = 1; counter < 100000; ++counter) {
    const std::string asideName = base + std::to_string(counter);
    if (::renameat2(folder, item.name.c_str(), folder, asideName.c_str(), RENAME_NOREPLACE) == 0) {
      if (keptAt != nullptr) *keptAt = (folder_ / asideName).string();
      return ::fsync(folder) == 0 ? kSuccess : kIo;
    }
    if (errno != EEXIST) return kIo;
  }
  return kIo;
}

std::string FileSecretStore::itemLocation(std::string_view account) const {
  const std::string name = fileNameFor(account);
  return name.empty() ? (folder_ / "(account too long)").string() : (folder_ / name).string();
}

std::string FileSecretStore::itemProblem(std::string_view account) const {
  // The folder first: nothing inside it can be reached when it is wrong.
  const auto describe = [](const std::filesystem::path& path, bool directory) -> std::string {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
      return errno == ENOENT ? std::string() : path.string() + ": " + std::strerror(errno);
    }
    const std::string where = path.string() + " ";
    if (S_ISLNK(info.st_mode)) return where + "is a symbolic link";
    if (directory && !S_ISDIR(info.st_mode)) return where + "is not a folder";
    if (!directory && S_ISDIR(info.st_mode)) return where + "is a folder, not a file";
    if (!directory && !S_ISREG(info.st_mode)) return where + "is not a regular file";
    if (info.st_uid != ::geteuid()) {
      return where + "belongs to another user (uid " + std::to_string(info.st_uid) + ")";
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return where + "cannot be opened: " + std::strerror(errno);
    ::close(fd);
    return {};
  };
  if (std::string problem = describe(folder_, true); !problem.empty()) return problem;
  const std::string name = fileNameFor(account);
  if (name.empty()) return "the account name is too long for a file name";
  return describe(folder_ / name, false);
}

}  // namespace tovrane
