#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace tovrane {

// Owns a file descriptor and closes it when it goes.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  // Closes the descriptor held so far and takes fd.
  void reset(int fd = -1);
  // Closes now, reporting the error that close() may carry for delayed writes; none when nothing
  // is open.
  std::error_code close();

 private:
  int fd_ = -1;
};

// The errno of the system call that just failed, as an error code.
std::error_code lastSystemError();

// Writes all of data, retrying after signals.
std::error_code writeAll(int fd, std::string_view data);

// Reads until the end of the file, retrying after signals; out is replaced only on success.
std::error_code readAll(int fd, std::string& out);

}  // namespace tovrane
