/*
 * Spawns a program with both output streams on one pipe, reads that pipe until it ends or the
 * deadline passes, then reaps the child. Failures are reported through the result's fields: a
 * program that could not be started leaves started false and the exit code at -1.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "support/merged_environment.h"

namespace tovrane::test {

ProgramResult runProgram(const std::vector<std::string>& arguments,
                         std::chrono::milliseconds timeout,
                         const std::map<std::string, std::string>& environment) {
  using Clock = std::chrono::steady_clock;
  ProgramResult result;
  if (arguments.empty()) return result;
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return result;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A program that reads its input gets end of file at once instead of waiting.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // One pipe for both streams keeps their output in the order it was written. The duplicates
  // survive exec; the close-on-exec originals do not.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // These strings own the memory envp points into, so they must live until the spawn returns.
  std::vector<std::string> variables = mergedEnvironment(environment);
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int spawnError = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (spawnError != 0) {
    ::close(pipeFds[0]);
    return result;
  }
  result.started = true;

  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      result.timedOut = true;
      ::kill(pid, SIGKILL);
      break;
    }
    pollfd readable{pipeFds[0], POLLIN, 0};
    // A time-out or an interrupted wait goes back to the top, where the remaining time is computed
    // afresh.
    if (::poll(&readable, 1, static_cast<int>(left)) <= 0) continue;
    char chunk[4096];
    const ssize_t count = ::read(pipeFds[0], chunk, sizeof chunk);
    if (count <= 0) break;  // end of output: the program (and its children) closed it
    result.output.append(chunk, static_cast<std::size_t>(count));
  }
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A run that timed out or ended by a signal keeps -1.
  if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

}  // namespace tovrane::test
