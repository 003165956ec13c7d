// Two copies of the real program: the one started later replaces the one already running.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_dirs.h"

namespace tovrane::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kListening = "listening on port 47475\n";

// The program with a temporary home, its standard output read line by line.
class RunningApp {
 public:
  explicit RunningApp(const std::filesystem::path& home) {
    int output[2];
    EXPECT_EQ(pipe(output), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    std::vector<std::string> variables{"HOME=" + home.string(),
                                       "XDG_CONFIG_HOME=" + (home / "config").string(),
                                       "XDG_DATA_HOME=" + (home / "data").string()};
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view text(*entry);
      if (!text.starts_with("HOME=") && !text.starts_with("XDG_CONFIG_HOME=") &&
          !text.starts_with("XDG_DATA_HOME=")) {
        variables.emplace_back(text);
      }
    }
    std::vector<char*> environment;
    for (auto& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);
    std::string binary = TOVRANE_BINARY;
    char* arguments[] = {binary.data(), nullptr};
    EXPECT_EQ(posix_spawn(&pid_, binary.c_str(), &actions, nullptr, arguments, environment.data()),
              0);
    posix_spawn_file_actions_destroy(&actions);
    close(output[1]);
    output_ = output[0];
  }

  ~RunningApp() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(output_);
  }

  pid_t pid() const { return pid_; }

  // Whether the line came before the time-out or the end of the output.
  bool waitForLine(std::string_view line, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (true) {
      for (auto end = text_.find('\n'); end != std::string::npos; end = text_.find('\n')) {
        const bool found = std::string_view(text_).substr(0, end + 1) == line;
        text_.erase(0, end + 1);
        if (found) return true;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left <= 0ms) return false;
      pollfd fd{.fd = output_, .events = POLLIN, .revents = 0};
      if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[512];
      const ssize_t count = read(output_, buffer, sizeof buffer);
      if (count <= 0) return false;
      text_.append(buffer, static_cast<std::size_t>(count));
    }
  }

  // The wait status once the program has ended.
  int wait() {
    int status = 0;
    EXPECT_EQ(waitpid(pid_, &status, 0), pid_);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string text_;
};

class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs the X desktop of scripts/test";
  }
  TempDir home;
};

TEST_F(SingleInstance, ASecondStartReplacesTheFirst) {
  RunningApp first(home.path());
  ASSERT_TRUE(first.waitForLine(kListening, 20s));
  RunningApp second(home.path());
  // The first copy stops cleanly on the terminate request and frees the port for the second.
  const int status = first.wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(second.waitForLine(kListening, 20s));
  kill(second.pid(), SIGTERM);
  const int secondStatus = second.wait();
  EXPECT_TRUE(WIFEXITED(secondStatus) && WEXITSTATUS(secondStatus) == 0);
}

TEST_F(SingleInstance, ACopyThatNeverQuitsIsForceEndedAfterFourSeconds) {
  RunningApp first(home.path());
  ASSERT_TRUE(first.waitForLine(kListening, 20s));
  // Stopped, the terminate request stays pending and only the force-kill ends it.
  ASSERT_EQ(kill(first.pid(), SIGSTOP), 0);
  const auto started = Clock::now();
  RunningApp second(home.path());
  const int status = first.wait();
  const auto waited = Clock::now() - started;
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_GE(waited, 3900ms);
  EXPECT_LT(waited, 7s);
  EXPECT_TRUE(second.waitForLine(kListening, 20s));
}

}  // namespace
}  // namespace tovrane::test
