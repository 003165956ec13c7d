// Two copies of the real program: the one started later replaces the one already running.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>

#include "support/running_app.h"
#include "support/test_dirs.h"

namespace tovrane::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs the X desktop of scripts/test";
  }
  TempDir home;
};

TEST_F(SingleInstance, ASecondStartReplacesTheFirst) {
  RunningApp first(home.path());
  ASSERT_TRUE(first.waitUntilListening());
  RunningApp second(home.path());
  // The first copy stops cleanly on the terminate request and frees the port for the second.
  const int status = first.wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(second.waitUntilListening());
  EXPECT_TRUE(second.stop());
}

TEST_F(SingleInstance, ACopyThatNeverQuitsIsForceEndedAfterFourSeconds) {
  RunningApp first(home.path());
  ASSERT_TRUE(first.waitUntilListening());
  // Stopped, the terminate request stays pending and only the force-kill ends it.
  ASSERT_EQ(kill(first.pid(), SIGSTOP), 0);
  const auto started = Clock::now();
  RunningApp second(home.path());
  const int status = first.wait();
  const auto waited = Clock::now() - started;
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_GE(waited, 3900ms);
  EXPECT_TRUE(second.waitUntilListening());
}

}  // namespace
}  // namespace tovrane::test
