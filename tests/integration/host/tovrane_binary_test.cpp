// The real program: it listens on 47475 with TLS 1.3 and stops cleanly on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_dirs.h"
#include "support/test_phone.h"

extern char** environ;

namespace tovrane::test {
namespace {

using namespace std::chrono_literals;

TEST(TovraneBinary, ListensOnTheDefaultPortAndStopsOnSigterm) {
  TempDir home;
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, output[0]);
  const std::string homeVariable = "HOME=" + home.path().string();
  const std::string config = "XDG_CONFIG_HOME=" + (home.path() / "config").string();
  const std::string data = "XDG_DATA_HOME=" + (home.path() / "data").string();
  std::vector<std::string> variables{homeVariable, config, data};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    if (text.rfind("HOME=", 0) != 0 && text.rfind("XDG_", 0) != 0) variables.push_back(text);
  }
  std::vector<char*> environment;
  for (auto& variable : variables) environment.push_back(variable.data());
  environment.push_back(nullptr);
  std::string binary = TOVRANE_BINARY;
  char* arguments[] = {binary.data(), nullptr};

  const auto started = std::chrono::steady_clock::now();
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, binary.c_str(), &actions, nullptr, arguments, environment.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(output[1]);

  FILE* lines = fdopen(output[0], "r");
  char buffer[512];
  bool listening = false;
  while (!listening && std::fgets(buffer, sizeof buffer, lines) != nullptr) {
    listening = std::string(buffer) == "listening on port 47475\n";
  }
  const auto ready = std::chrono::steady_clock::now() - started;
  std::printf(
      "start-up to listener ready: %lld ms\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(ready).count()));
  EXPECT_TRUE(listening);
  std::string error;
  EXPECT_NE(TestPhone::connect(47475, &error), nullptr) << error;

  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::fclose(lines);
}

}  // namespace
}  // namespace tovrane::test
