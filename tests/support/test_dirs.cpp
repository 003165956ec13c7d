/*
 * Gives tests a temporary folder and environment changes that are undone when their objects go,
 * and finds the source tree through the environment.
 */
#include "support/test_dirs.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace tovrane::test {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/tovrane-test-XXXXXX";
  // mkdtemp replaces the X characters in place, so pattern holds the real folder name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them removable first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // is_directory follows links, so without the link check the permissions of a folder outside
    // the tree could change. A folder is opened up here before the next increment descends into
    // it.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
  }
  std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // The old value is copied before setenv can overwrite it. An empty old value is still a value
  // and is restored as empty, not unset.
  if (const char* old = std::getenv(name_.c_str())) previous_ = old;
  if (value) {
    setenv(name_.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (previous_) {
    setenv(name_.c_str(), previous_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

std::filesystem::path sourceDir() {
  if (const char* dir = std::getenv("TOVRANE_SOURCE_DIR"); dir && *dir) return dir;
  throw std::runtime_error("TOVRANE_SOURCE_DIR is not set; run the tests through ctest");
}

}  // namespace tovrane::test
