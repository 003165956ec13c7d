// Two copies of the real program: the one started later replaces the one already running.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>

#include "spawned_process.h"
#include "support/test_dirs.h"

namespace tovrane::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kListening = "listening on port 47475";

// The program of this build with a temporary home.
class RunningApp : public SpawnedProcess {
 public:
  explicit RunningApp(const std::filesystem::path& home)
      : SpawnedProcess({TOVRANE_BINARY}, appHomeEnvironment(home.string())) {}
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
  EXPECT_TRUE(second.waitForLine(kListening, 20s));
}

}  // namespace
}  // namespace tovrane::test
