#include "control/download_placement.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_descriptor.h"
#include "control/download_name.h"

namespace tovrane {

namespace {

// A folder cannot hold this many clashes in practice; the bound only keeps a file system that
// reports every name as taken from looping for ever.
constexpr int kMaxClashNumber = 100'000;

std::error_code placementError(int number) { return {number, std::generic_category()}; }

// The longest name the folder's file system holds.
std::size_t maxNameBytes(int folder) {
  const long limit = ::fpathconf(folder, _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : kMaxNameBytes;
}

// The placeholder way: O_EXCL reserves the name, then an ordinary rename replaces only that.
Placement placeOverPlaceholder(int folder, const std::string& temporary, const std::string& name,
                               int n, std::size_t maxNameBytes) {
  for (; n <= kMaxClashNumber; ++n) {
    const std::string candidate = numberedName(name, n, maxNameBytes);
    FileDescriptor placeholder(
        ::openat(folder, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (placeholder.get() < 0) {
      if (errno == EEXIST) continue;
      return {{}, lastSystemError()};
    }
    placeholder.reset();
    if (::renameat(folder, temporary.c_str(), folder, candidate.c_str()) != 0) {
      const auto error = lastSystemError();
      ::unlinkat(folder, candidate.c_str(), 0);
      return {{}, error};
    }
    return {candidate, {}};
  }
  return {{}, placementError(EEXIST)};
}

}  // namespace

int renameNoReplace(int folder, const std::string& from, const std::string& to) {
  return ::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

Placement placeWithoutReplacing(int folder, const std::string& temporary, const std::string& name,
                                const RenameNoReplace& rename) {
  const std::size_t maxBytes = maxNameBytes(folder);
  for (int n = 1; n <= kMaxClashNumber; ++n) {
    const std::string candidate = numberedName(name, n, maxBytes);
    const int result = rename(folder, temporary, candidate);
    if (result == 0) return {candidate, {}};
    if (result == EEXIST) continue;
    // Refused flag (EINVAL), or a kernel or sandbox without renameat2 (ENOSYS).
    if (result == EINVAL || result == ENOSYS) {
      return placeOverPlaceholder(folder, temporary, name, n, maxBytes);
    }
    return {{}, placementError(result)};
  }
  return {{}, placementError(EEXIST)};
}

}  // namespace tovrane
