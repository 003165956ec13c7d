#include "platform/linux/proc_app_instances.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "base/clock.h"
#include "support/test_dirs.h"

namespace tovrane {
namespace {

using namespace std::chrono_literals;

constexpr uid_t kUser = 1000;
constexpr pid_t kSelf = 100;
const std::filesystem::path kBinary = "/opt/tovrane/bin/tovrane";

// A /proc tree with just the files the scan reads: the exe link and the status file.
class FixtureProc {
 public:
  void add(const std::string& name, const std::filesystem::path& exe, uid_t uid) {
    const auto dir = root_.path() / name;
    std::filesystem::create_directories(dir);
    if (!exe.empty()) std::filesystem::create_symlink(exe, dir / "exe");
    std::ofstream(dir / "status") << "Name:\ttovrane\nUid:\t" << uid << "\t" << uid << "\t" << uid
                                  << "\t" << uid << "\nGid:\t1000\t1000\t1000\t1000\n";
  }
  const std::filesystem::path& root() const { return root_.path(); }

 private:
  test::TempDir root_;
};

TEST(ProcAppInstancesTest, FindsOtherCopiesOfThisBinaryUnderThisUser) {
  FixtureProc proc;
  proc.add("100", kBinary, kUser);                            // this process
  proc.add("200", kBinary, kUser);                            // another copy
  proc.add("201", kBinary.string() + " (deleted)", kUser);    // running a replaced build
  proc.add("300", kBinary, 1001);                             // another user's copy
  proc.add("400", "/usr/bin/bash", kUser);                    // another program
  proc.add("401", "/opt/tovrane/bin/tovrane-helper", kUser);  // a name sharing the prefix
  proc.add("500", "", kUser);                                 // a kernel thread: no exe
  proc.add("self", kBinary, kUser);
  proc.add("12ab", kBinary, kUser);  // not a pid
  ProcAppInstances instances({.procRoot = proc.root(), .uid = kUser, .selfPid = kSelf},
                             SystemClock::shared());
  EXPECT_EQ(instances.otherInstances(), (std::vector<pid_t>{200, 201}));
}

TEST(ProcAppInstancesTest, NoOtherCopyReturnsAtOnce) {
  FixtureProc proc;
  proc.add("100", kBinary, kUser);
  ProcAppInstances instances({.procRoot = proc.root(), .uid = kUser, .selfPid = kSelf},
                             SystemClock::shared());
  // With nothing to wait for, an hour's timeout must not be waited out.
  EXPECT_FALSE(instances.terminateOtherInstances(std::chrono::hours(1)));
}

// Real processes of a private copy of sleep(1), so nothing else on the machine matches.
class RunningCopies : public ::testing::Test {
 protected:
  RunningCopies() {
    std::filesystem::copy_file("/bin/sleep", binary_);
    std::filesystem::permissions(binary_, std::filesystem::perms::owner_all);
  }
  ~RunningCopies() override {
    for (pid_t pid : pids_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  pid_t start(const char* seconds) {
    std::string path = binary_.string();
    char* arguments[] = {path.data(), const_cast<char*>(seconds), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, path.c_str(), nullptr, nullptr, arguments, environ), 0);
    pids_.push_back(pid);
    return pid;
  }

  // The wait status, once the process has ended.
  int reap(pid_t pid) {
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    std::erase(pids_, pid);
    return status;
  }

  ProcAppInstances instances(std::chrono::milliseconds killWait = 1000ms) {
    return ProcAppInstances(
        {.executable = binary_, .uid = getuid(), .selfPid = getpid(), .killWait = killWait},
        SystemClock::shared());
  }

  void waitUntilExecuted(pid_t pid) {
    // posix_spawn may return before the child has replaced itself with the copy.
    for (int i = 0; i < 200; ++i) {
      std::error_code error;
      if (std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) ==
          binary_) {
        return;
      }
      usleep(5000);
    }
    FAIL() << "the copy did not start";
  }

  test::TempDir dir_;
  std::filesystem::path binary_ = dir_.path() / "tovrane-copy";
  std::vector<pid_t> pids_;
};

TEST_F(RunningCopies, ACopyThatQuitsIsAskedOnce) {
  const pid_t copy = start("30");
  waitUntilExecuted(copy);
  // The wait ends with the copy, long before the hour is up.
  EXPECT_TRUE(instances().terminateOtherInstances(std::chrono::hours(1)));
  const int status = reap(copy);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST_F(RunningCopies, ACopyThatNeverQuitsIsForceEndedAfterTheTimeout) {
  const pid_t copy = start("30");
  waitUntilExecuted(copy);
  // Stopped, the terminate request stays pending; only the force-kill ends it. Waited for: a copy
  // that has not run since the stop was sent takes the lower-numbered SIGTERM first and ends.
  ASSERT_EQ(kill(copy, SIGSTOP), 0);
  int stopped = 0;
  ASSERT_EQ(waitpid(copy, &stopped, WUNTRACED), copy);
  ASSERT_TRUE(WIFSTOPPED(stopped));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(instances().terminateOtherInstances(300ms));
  // The force-kill comes only once the timeout has passed.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
  const int status = reap(copy);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

}  // namespace
}  // namespace tovrane
