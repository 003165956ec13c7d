#include "base/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <string>

#include "support/test_dirs.h"

namespace tovrane::test {
namespace {

// Blocks SIGTERM in this thread and ignores SIGUSR1, as a parent with a signalfd does; both are
// restored when the object goes.
class ParentSignals {
 public:
  ParentSignals() {
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, &previousMask_);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGUSR1, &ignore, &previousUsr1_);
  }
  ~ParentSignals() {
    sigaction(SIGUSR1, &previousUsr1_, nullptr);
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
  }

 private:
  sigset_t previousMask_;
  struct sigaction previousUsr1_;
};

int exitStatusOf(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ChildProcess, StartsWithNoBlockedAndNoIgnoredSignals) {
  TempDir dir;
  const auto statusFile = dir / "status";
  std::optional<pid_t> child;
  {
    ParentSignals parent;
    // The shell replaces itself with grep, which reads its own signal masks.
    child = spawnProcess({"sh", "-c", "exec grep -E '^Sig(Blk|Ign):' /proc/self/status > \"$1\"",
                          "sh", statusFile.string()});
  }
  ASSERT_TRUE(child);
  ASSERT_EQ(exitStatusOf(*child), 0);
  std::ifstream in(statusFile);
  std::string blockedName, blocked, ignoredName, ignored;
  ASSERT_TRUE(in >> blockedName >> blocked >> ignoredName >> ignored);
  EXPECT_EQ(blockedName, "SigBlk:");
  EXPECT_EQ(std::stoull(blocked, nullptr, 16), 0u) << blocked;
  EXPECT_EQ(ignoredName, "SigIgn:");
  // The classic signals 1-31; glibc keeps its own real-time signals (32, 33) to itself.
  EXPECT_EQ(std::stoull(ignored, nullptr, 16) & 0x7fffffffu, 0u) << ignored;
}

TEST(ChildProcess, StartsAProgramWithoutAShell) {
  TempDir dir;
  const auto marker = dir / "marker";
  // A shell would run the second command; the program gets it as one argument.
  const auto child = spawnProcess({"true", "; touch " + marker.string()});
  ASSERT_TRUE(child);
  EXPECT_EQ(exitStatusOf(*child), 0);
  EXPECT_FALSE(std::filesystem::exists(marker));

  EXPECT_TRUE(spawnDetached({"true"}));
  EXPECT_FALSE(spawnDetached({"/nonexistent/program"}));
  EXPECT_FALSE(spawnDetached({}));
}

}  // namespace
}  // namespace tovrane::test
