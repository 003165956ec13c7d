/*
 * Starts programs through posix_spawnp with a reset signal state. spawnProcess builds the
 * attributes and argv, then returns the pid, which its caller must wait for. spawnDetached hands
 * that wait to a detached thread, so the ended child does not stay a zombie.
 */
#include "base/child_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace tovrane {

namespace {

// Spawn attributes that give the child an empty signal mask and default dispositions.
class CleanSignalAttributes {
 public:
  CleanSignalAttributes() {
    valid_ = posix_spawnattr_init(&attributes_) == 0;
    if (!valid_) return;
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    // Without the two flags the spawn would ignore the stored mask and default set.
    valid_ =
        posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
        posix_spawnattr_setsigdefault(&attributes_, &all) == 0 &&
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
  }
  ~CleanSignalAttributes() { posix_spawnattr_destroy(&attributes_); }
  CleanSignalAttributes(const CleanSignalAttributes&) = delete;
  CleanSignalAttributes& operator=(const CleanSignalAttributes&) = delete;

  bool valid() const { return valid_; }
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
  bool valid_ = false;
};

}  // namespace

std::optional<pid_t> spawnProcess(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return std::nullopt;
  const CleanSignalAttributes attributes;
  if (!attributes.valid()) return std::nullopt;
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  // The pointers borrow from arguments, which outlives the spawn call; two arguments give three
  // entries with the closing null.
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawnp(&child, argv[0], nullptr, attributes.get(), argv.data(), environ) != 0) {
    return std::nullopt;
  }
  return child;
}

bool spawnDetached(const std::vector<std::string>& arguments) {
  const auto child = spawnProcess(arguments);
  if (!child) return false;
  std::thread([pid = *child] {
    int status = 0;
    // A signal can interrupt the wait, so EINTR tries again; any other error ends the thread.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace tovrane
