#include "support/private_x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace tovrane::test {

PrivateXServer::PrivateXServer(const char* geometry) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const std::string fd = std::to_string(fds[1]);
  // -noreset: by default the server starts afresh whenever its last client leaves, which drops
  // a window manager that is still connecting and makes every later connection wait for a new
  // keymap.
  const char* argv[] = {"/usr/bin/Xvfb", "-displayfd", fd.c_str(), "-screen",  "0",
                        geometry,        "-nolisten",  "tcp",      "-noreset", nullptr};
  const pid_t parent = getpid();
  pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    throw std::runtime_error("cannot start Xvfb");
  }
  if (child == 0) {
    // The server goes with the test even when the test is killed and never reaches the
    // destructor. Only async-signal-safe calls until exec.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    fcntl(fds[1], F_SETFD, 0);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDERR_FILENO);
    execv(argv[0], const_cast<char* const*>(argv));
    _exit(127);
  }
  pid_ = child;
  close(fds[1]);
  // Xvfb writes its display number once it accepts connections.
  std::string number;
  pollfd readable{fds[0], POLLIN, 0};
  char c;
  while (poll(&readable, 1, 30000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    throw std::runtime_error("Xvfb did not report its display");
  }
  name_ = ":" + number;
}

PrivateXServer::~PrivateXServer() {
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

}  // namespace tovrane::test
