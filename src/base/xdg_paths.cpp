/*
 * Resolves per-user base folders from the environment, falling back to a fixed subfolder of the
 * home folder, which itself falls back to the password database. Failure travels as an empty path,
 * so callers must check for one before appending to it.
 */
#include "base/xdg_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace tovrane {
namespace {

// An environment value that names an absolute path; unset, empty and relative values give
// nothing, as the XDG base-directory rules ask.
std::filesystem::path absoluteFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return {};
  return value;
}

std::filesystem::path xdgFolder(const char* variable, const char* underHome) {
  if (auto path = absoluteFromEnvironment(variable); !path.empty()) return path;
  const std::filesystem::path home = homeDirectory();
  // Without this check an empty home would yield the relative path .config, resolved against the
  // working directory.
  if (home.empty()) return {};
  return home / underHome;
}

}  // namespace

std::filesystem::path xdgConfigHome() { return xdgFolder("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path xdgDataHome() { return xdgFolder("XDG_DATA_HOME", ".local/share"); }

std::filesystem::path xdgStateHome() { return xdgFolder("XDG_STATE_HOME", ".local/state"); }

std::filesystem::path homeDirectory() {
  if (auto home = absoluteFromEnvironment("HOME"); !home.empty()) return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  for (;;) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the entry did not fit. The buffer doubles until it reaches 1 MiB; after that
    // the error gives an empty path.
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr || found->pw_dir == nullptr) return {};
    return found->pw_dir;
  }
}

}  // namespace tovrane
