/*
 * Asks the installed Tailscale tool for its status by running it as a child process and reading
 * its standard output through a pipe. The first executable among the configured paths is run under
 * a time and a size limit, and its output goes to the status parser together with the MagicDNS
 * suffix. Output counts only if it was read to its end and the tool exited with status 0. The
 * child is waited for on every path after a successful start, so none is left as a zombie.
 */
#include "reach/tailscale_command_line.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/file_descriptor.h"
#include "platform/settings.h"
#include "reach/tailscale_status.h"

extern char** environ;

namespace tovrane {

namespace {

using Clock = std::chrono::steady_clock;

int millisecondsUntil(Clock::time_point deadline) {
  // Rounding up avoids polling with 0 ms while a fraction is left. A passed deadline gives 0,
  // because a negative timeout would make poll wait forever.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
}

// The child's exit status; killed when it has not exited by the deadline.
std::optional<int> waitForExit(pid_t child, Clock::time_point deadline) {
  // A pidfd becomes readable when the process exits, which allows a wait with a deadline; waitpid
  // has none. If no pidfd can be opened, the child is killed at once instead. For a child that has
  // already exited the kill changes nothing, and its status is still collected.
  const FileDescriptor handle(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
  if (handle.get() >= 0) {
    pollfd exited{handle.get(), POLLIN, 0};
    while (::poll(&exited, 1, millisecondsUntil(deadline)) < 0 && errno == EINTR) {
    }
    // No event means that the deadline passed, or that poll failed, with the child possibly still
    // running.
    if (exited.revents == 0) ::kill(child, SIGKILL);
  } else {
    ::kill(child, SIGKILL);
  }
  int status = 0;
  // This has no time limit of its own, so the child must have exited or been killed before.
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  return status;
}

bool isExecutableFile(const std::filesystem::path& path) {
  std::error_code error;
  // The execute permission alone is not enough, since directories usually have it too.
  return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> runStatusCommand(const std::filesystem::path& program,
                                            std::chrono::milliseconds timeLimit,
                                            std::size_t largestOutput) {
  int pipeEnds[2];
  // Close-on-exec keeps both pipe ends out of the started tool; the copy that dup2 makes as
  // standard output does not carry the flag.
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return std::nullopt;
  FileDescriptor readEnd(pipeEnds[0]);
  FileDescriptor writeEnd(pipeEnds[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // The host blocks its stop signals to read them from a signalfd; the child must not inherit
  // that, or it could not be stopped.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  // Ignored signals stay ignored across exec, so each signal is also set back to its default
  // action.
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const std::string path = program.string();
  std::string status = "status", json = "--json";
  char* arguments[] = {const_cast<char*>(path.c_str()), status.data(), json.data(), nullptr};
  pid_t child = 0;
  const int spawned =
      ::posix_spawn(&child, path.c_str(), &actions, &attributes, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent's copy of the write end must be closed, or the read below would never see the end
  // of the output.
  writeEnd.reset();
  if (spawned != 0) return std::nullopt;

  const auto deadline = Clock::now() + timeLimit;
  std::string output;
  bool complete = false;
  std::vector<char> chunk(65536);
  while (true) {
    pollfd readable{readEnd.get(), POLLIN, 0};
    const int ready = ::poll(&readable, 1, millisecondsUntil(deadline));
    if (ready < 0 && errno == EINTR) continue;
    // Zero means that the time limit has passed, a negative value that poll failed. Either way the
    // output stays incomplete and is discarded.
    if (ready <= 0) break;
    const ssize_t got = ::read(readEnd.get(), chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // Only the end of the output, a read of 0 bytes, makes it complete; a read error does not.
      complete = got == 0;
      break;
    }
    // The output never exceeds the limit, so the subtraction cannot wrap. With a limit of 100 and
    // 90 bytes held, 10 more are accepted and 11 end the loop.
    if (static_cast<std::size_t>(got) > largestOutput - output.size()) break;
    output.append(chunk.data(), static_cast<std::size_t>(got));
  }
  // Past the time limit or the size limit the tool is killed at once.
  const auto exit = waitForExit(child, complete ? deadline : Clock::now());
  if (!complete || !exit || !WIFEXITED(*exit) || WEXITSTATUS(*exit) != 0) return std::nullopt;
  return output;
}

std::vector<std::filesystem::path> TailscaleCommandLine::commands() const {
  const auto stored = settings_.value(kCommandsKey);
  // An empty array is respected and gives no commands, so no tool is run.
  if (!stored || !stored->is_array()) {
    return {"/usr/bin/tailscale", "/usr/local/bin/tailscale", "/snap/bin/tailscale"};
  }
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : *stored) {
    if (entry.is_string()) paths.emplace_back(entry.get<std::string>());
  }
  return paths;
}

std::string TailscaleCommandLine::magicDNSSuffix() const {
  return settings_.stringValue(kSuffixKey).value_or(std::string(kDefaultSuffix));
}

std::optional<std::string> TailscaleCommandLine::readStatus() {
  for (const auto& command : commands()) {
    if (!isExecutableFile(command)) continue;
    const auto output = runStatusCommand(command, kTimeLimit, kLargestTailscaleStatus);
    // The first executable decides. Later ones are not tried after a failure, so the time limit
    // applies once and not per path.
    if (!output) return std::nullopt;
    return parseTailscaleStatus(*output, magicDNSSuffix());
  }
  return std::nullopt;
}

}  // namespace tovrane
