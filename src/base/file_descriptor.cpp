/*
 * Closes descriptors and moves whole buffers through read and write, turning errno into error
 * codes.
 */
#include "base/file_descriptor.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace tovrane {

std::error_code lastSystemError() { return {errno, std::generic_category()}; }

void FileDescriptor::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

std::error_code FileDescriptor::close() {
  // Cleared before the system call, so the destructor cannot close the same number again even if
  // this close reports an error.
  const int fd = std::exchange(fd_, -1);
  if (fd < 0) return {};
  return ::close(fd) == 0 ? std::error_code() : lastSystemError();
}

std::error_code writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return lastSystemError();
    }
    // A write may take only part of the data: if 4 of 10 bytes went out, the next round offers the
    // other 6. After an error, an earlier part may already be written.
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::error_code readAll(int fd, std::string& out) {
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return lastSystemError();
    }
    if (got == 0) break;
    // Gathered locally, so a failure halfway leaves the caller's string untouched.
    content.append(buffer, static_cast<std::size_t>(got));
  }
  out = std::move(content);
  return {};
}

}  // namespace tovrane
