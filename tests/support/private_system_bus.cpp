/*
 * Runs a dbus-daemon from a generated configuration, learns its address from the line it prints,
 * and publishes that address in an environment variable. Services are then spawned as child
 * processes that inherit the variable, and each start waits until the expected name has an owner
 * on the bus. The list of service pids is shared by start, wait and destructor: a pid enters it on
 * spawn and leaves it early only when the wait finds the process has exited. Failures are recorded
 * as test failures and not thrown.
 */
#include "support/private_system_bus.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>

extern char** environ;

namespace tovrane::test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kStartTimeout = std::chrono::seconds(10);
constexpr auto kStopTimeout = std::chrono::seconds(5);

// Starts a program from an argument vector; its standard output goes to stdoutFd when given.
pid_t spawn(const std::vector<std::string>& arguments, int stdoutFd = -1) {
  // The pointers borrow the strings in arguments, which outlive the spawn call; the list must end
  // in a null pointer.
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate on standard output stays open across exec, although the pipe itself was opened
  // close-on-exec.
  if (stdoutFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, stdoutFd);
  }
  pid_t pid = -1;
  // No PATH search here, so the first argument must be a path. The environment is the one at this
  // moment, so services started after the constructor see the bus address.
  const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    ADD_FAILURE() << "cannot start " << arguments[0] << ": " << std::strerror(error);
    return -1;
  }
  return pid;
}

// Reaps the child as well as reporting it, so it returns true once per process; afterwards the pid
// no longer belongs to this test.
bool exited(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) == pid;
}

// Asks with SIGTERM, polls every 10 ms for up to 5 seconds, then kills and reaps.
void stop(pid_t pid) {
  // A pid of -1 or 0 would make kill signal many processes instead of one.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  const auto deadline = Clock::now() + kStopTimeout;
  while (Clock::now() < deadline) {
    if (exited(pid)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// The first line the daemon prints, within the start time-out.
std::string readLine(int fd) {
  std::string line;
  const auto deadline = Clock::now() + kStartTimeout;
  while (Clock::now() < deadline) {
    pollfd readable{fd, POLLIN, 0};
    // A quiet 100 ms or an interrupted poll only leads back to the deadline check.
    if (::poll(&readable, 1, 100) <= 0) continue;
    char c = 0;
    // End of output returns what has been read so far, which is empty if the daemon exited without
    // printing.
    if (::read(fd, &c, 1) != 1 || c == '\n') return line;
    line += c;
  }
  // At the time-out a partly read line is discarded, so the caller sees an empty address.
  return {};
}

constexpr const char* kConfig = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=@SOCKET@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

}  // namespace

PrivateSystemBus::PrivateSystemBus(const std::string& variable) {
  std::string config = kConfig;
  // The 8 is the length of the placeholder @SOCKET@.
  config.replace(config.find("@SOCKET@"), 8, (folder_ / "system_bus_socket").string());
  const auto configPath = folder_ / "bus.conf";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // daemon reads it.
  std::ofstream(configPath) << config;

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  // Closing the parent's write end after the spawn leaves the daemon's side as the writer, so an
  // early exit ends readLine without waiting for the time-out.
  daemon_ = spawn({"/usr/bin/dbus-daemon", "--config-file=" + configPath.string(), "--nofork",
                   "--nopidfile", "--print-address"},
                  pipeFds[1]);
  ::close(pipeFds[1]);
  if (daemon_ > 0) address_ = readLine(pipeFds[0]);
  ::close(pipeFds[0]);
  if (address_.empty()) {
    ADD_FAILURE() << "dbus-daemon printed no address";
    return;
  }
  // Set only once the address is known; after a failed start the variable keeps its previous
  // value.
  environment_ = std::make_unique<ScopedEnv>(variable, address_);
}

// Services stop before the daemon, while their bus still exists. Members go afterwards in reverse
// order: the variable is restored first and the folder removed last.
PrivateSystemBus::~PrivateSystemBus() {
  for (const pid_t mock : mocks_) stop(mock);
  stop(daemon_);
}

bool PrivateSystemBus::startMock(const std::vector<std::string>& arguments,
                                 const std::string& busName) {
  if (!started()) return false;
  // Debian's python3 has the dbus and gi modules that dbusmock needs; another python3 on PATH
  // may not.
  std::vector<std::string> command = {"/usr/bin/python3", "-m", "dbusmock", "--system"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return startService(command, busName) > 0;
}

pid_t PrivateSystemBus::startService(const std::vector<std::string>& command,
                                     const std::string& busName) {
  return startService(command, [&busName](pid_t) { return busName; });
}

pid_t PrivateSystemBus::startService(const std::vector<std::string>& command,
                                     const std::function<std::string(pid_t)>& busNameOf) {
  if (!started()) return -1;
  const pid_t service = spawn(command);
  if (service <= 0) return -1;
  // Recorded before the wait, so a service that runs but never takes its name is still stopped by
  // the destructor.
  mocks_.push_back(service);
  return waitForName(busNameOf(service), service) ? service : -1;
}

bool PrivateSystemBus::startTemplate(const std::string& name, const std::string& busName) {
  return startMock({"--template", name}, busName);
}

// Asks the bus every 50 ms over a connection of its own, for up to 10 seconds.
bool PrivateSystemBus::waitForName(const std::string& busName, pid_t owner) {
  sd_bus* bus = nullptr;
  if (sd_bus_new(&bus) < 0) return false;
  sd_bus_set_address(bus, address_.c_str());
  // Makes sd-bus send the Hello call that a message bus expects before other calls.
  sd_bus_set_bus_client(bus, 1);
  bool owned = false;
  if (sd_bus_start(bus) >= 0) {
    const auto deadline = Clock::now() + kStartTimeout;
    while (!owned && Clock::now() < deadline) {
      sd_bus_message* reply = nullptr;
      int hasOwner = 0;
      if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus", "NameHasOwner", nullptr, &reply, "s",
                             busName.c_str()) >= 0 &&
          sd_bus_message_read(reply, "b", &hasOwner) >= 0) {
        owned = hasOwner != 0;
      }
      sd_bus_message_unref(reply);
      if (owned) break;
      // The check has already reaped the process and its pid may be reused, so it leaves the list
      // before the destructor could signal it.
      if (exited(owner)) {
        std::erase(mocks_, owner);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  sd_bus_flush_close_unref(bus);
  if (!owned) ADD_FAILURE() << busName << " did not appear on the private bus";
  return owned;
}

}  // namespace tovrane::test
