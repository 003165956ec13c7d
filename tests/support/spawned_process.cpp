/*
 * Starts a child with its standard output on a pipe and cuts what arrives into lines. Bytes wait
 * in pending_ until a newline completes them; nextLine then moves the line to the caller and keeps
 * a copy in lines_. waitForLine is built on nextLine and so uses up the lines it passes.
 */
#include "support/spawned_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

#include "support/merged_environment.h"

namespace tovrane::test {
namespace {

using Clock = std::chrono::steady_clock;

// The result points into texts, so texts must outlive it unchanged. The closing null is the end
// mark that argv and envp need.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

}  // namespace

SpawnedProcess::SpawnedProcess(std::vector<std::string> arguments,
                               const std::map<std::string, std::string>& environment) {
  int output[2];
  EXPECT_EQ(pipe2(output, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the copy, so the child keeps its standard output while both
  // original pipe ends close at exec.
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  auto variables = mergedEnvironment(environment);
  auto argv = pointers(arguments);
  auto envp = pointers(variables);
  EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()), 0)
      << arguments[0];
  posix_spawn_file_actions_destroy(&actions);
  // Without this the parent itself would hold the write end open, and read would not report end of
  // output after the child exits.
  close(output[1]);
  output_ = output[0];
}

SpawnedProcess::~SpawnedProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  close(output_);
}

std::optional<std::string> SpawnedProcess::nextLine(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    if (const auto end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      lines_.push_back(line);
      return line;
    }
    // Rounding up keeps a remainder such as 0.3 ms from becoming a 0 ms poll that spins until the
    // deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fd{.fd = output_, .events = POLLIN, .revents = 0};
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[512];
    const ssize_t count = read(output_, buffer, sizeof buffer);
    if (count <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<std::size_t>(count));
  }
}

bool SpawnedProcess::waitForLine(std::string_view line, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // Passing on what is left of the time makes the time-out cover the whole search, not each line.
  while (const auto next =
             nextLine(std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()))) {
    if (*next == line) return true;
  }
  return false;
}

int SpawnedProcess::wait() {
  int status = 0;
  EXPECT_EQ(waitpid(pid_, &status, 0), pid_);
  // The child is reaped and its pid may be reused, so the destructor must not kill it.
  pid_ = -1;
  return status;
}

bool exitedCleanly(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

}  // namespace tovrane::test
