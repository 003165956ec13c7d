#include "platform/linux/proc_app_instances.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"

namespace tovrane {
namespace {

// The kernel marks the link of an executable that was replaced or removed since it started; a
// copy still running from a rebuilt binary is the same application.
constexpr std::string_view kDeletedSuffix = " (deleted)";

std::string withoutDeletedSuffix(std::string path) {
  if (path.ends_with(kDeletedSuffix)) path.resize(path.size() - kDeletedSuffix.size());
  return path;
}

std::optional<std::string> executableOf(const std::filesystem::path& processDir) {
  std::error_code error;
  auto target = std::filesystem::read_symlink(processDir / "exe", error);
  if (error) return std::nullopt;
  return withoutDeletedSuffix(target.string());
}

// The real user id from the "Uid:" line of the status file.
std::optional<uid_t> realUserOf(const std::filesystem::path& processDir) {
  std::ifstream status(processDir / "status");
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with("Uid:")) continue;
    std::string_view rest(line);
    rest.remove_prefix(4);
    while (!rest.empty() && (rest.front() == '\t' || rest.front() == ' ')) rest.remove_prefix(1);
    uid_t uid = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), uid);
    if (ec != std::errc()) return std::nullopt;
    return uid;
  }
  return std::nullopt;
}

std::optional<pid_t> pidFromName(std::string_view name) {
  pid_t pid = 0;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (ec != std::errc() || end != name.data() + name.size() || pid <= 0) return std::nullopt;
  return pid;
}

int openPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

bool signalPidfd(int pidfd, int signal) {
  return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
}

// Waits until every pidfd has become readable (its process ended) or the deadline passes,
// waking at least every interval. Closes and drops the ended ones; the rest stay in pidfds.
void waitForExit(std::vector<int>& pidfds, const Clock& clock, std::chrono::nanoseconds deadline,
                 std::chrono::milliseconds interval) {
  while (!pidfds.empty()) {
    const auto remaining = deadline - clock.uptime();
    if (remaining <= std::chrono::nanoseconds::zero()) return;
    const auto slice = std::min<std::chrono::nanoseconds>(remaining, interval);
    std::vector<pollfd> fds;
    for (int fd : pidfds) fds.push_back(pollfd{.fd = fd, .events = POLLIN, .revents = 0});
    const auto sliceMs = std::chrono::ceil<std::chrono::milliseconds>(slice).count();
    if (::poll(fds.data(), fds.size(), static_cast<int>(sliceMs)) <= 0) continue;
    std::vector<int> running;
    for (const auto& fd : fds) {
      if (fd.revents != 0) {
        ::close(fd.fd);
      } else {
        running.push_back(fd.fd);
      }
    }
    pidfds = std::move(running);
  }
}

}  // namespace

ProcAppInstances::Options ProcAppInstances::defaultOptions() {
  return Options{.uid = ::getuid(), .selfPid = ::getpid()};
}

ProcAppInstances::ProcAppInstances(Options options, const Clock& clock)
    : options_(std::move(options)), clock_(clock) {
  if (options_.executable.empty()) {
    options_.executable = executableOf(options_.procRoot / "self").value_or("");
  } else {
    options_.executable = withoutDeletedSuffix(options_.executable.string());
  }
}

bool ProcAppInstances::isOtherInstance(pid_t pid) const {
  if (pid == options_.selfPid || options_.executable.empty()) return false;
  const auto dir = options_.procRoot / std::to_string(pid);
  // The link first: reading it is cheap, while the kernel writes out the whole status file, and
  // at start-up every process of the machine is looked at. Another user's process is never ours
  // to end, even when it runs the same file.
  if (executableOf(dir) != options_.executable.string()) return false;
  return realUserOf(dir) == options_.uid;
}

std::vector<pid_t> ProcAppInstances::otherInstances() const {
  std::vector<pid_t> pids;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(options_.procRoot, error)) {
    const auto pid = pidFromName(entry.path().filename().string());
    if (pid && isOtherInstance(*pid)) pids.push_back(*pid);
  }
  std::sort(pids.begin(), pids.end());
  return pids;
}

bool ProcAppInstances::terminateOtherInstances(std::chrono::milliseconds timeout) {
  const auto deadline = clock_.uptime() + timeout;
  std::vector<int> pidfds;
  for (pid_t pid : otherInstances()) {
    const int pidfd = openPidfd(pid);
    if (pidfd < 0) continue;  // already gone
    // Checked again through the open pidfd's pid: the process scanned may have ended and its pid
    // been reused before the pidfd was opened.
    if (!isOtherInstance(pid) || !signalPidfd(pidfd, SIGTERM)) {
      ::close(pidfd);
      continue;
    }
    pidfds.push_back(pidfd);
  }
  if (pidfds.empty()) return false;

  waitForExit(pidfds, clock_, deadline, options_.pollInterval);
  for (int pidfd : pidfds) signalPidfd(pidfd, SIGKILL);
  waitForExit(pidfds, clock_, clock_.uptime() + options_.killWait, options_.pollInterval);
  for (int pidfd : pidfds) ::close(pidfd);
  return true;
}

}  // namespace tovrane
