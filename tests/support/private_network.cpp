/*
 * Puts the calling thread into a network namespace named after the process, and takes it back on
 * destruction. setns moves just the calling thread, and threads it starts later inherit the
 * namespace, so build this before them and destroy it on the same thread. The first command that
 * fails ends the setup and leaves its output in error_.
 */
#include "support/private_network.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>

#include "support/run_program.h"

namespace tovrane::test {

namespace {

using namespace std::chrono_literals;

bool run(const std::vector<std::string>& command, std::string& error) {
  const auto result = runProgram(command, 20s);
  if (result.exitCode == 0) return true;
  // Needs a command of at least two words.
  error = command.front() + " " + command[1] + " failed: " + result.output;
  return false;
}

}  // namespace

PrivateNetwork::PrivateNetwork() : name_("tovrane-test-" + std::to_string(::getpid())) {
  if (!run({"ip", "netns", "add", name_}, error_)) return;
  // Loopback starts out down in a new namespace.
  if (!run({"ip", "netns", "exec", name_, "ip", "link", "set", "lo", "up"}, error_)) return;
  // Opened before setns, as the way back for the destructor.
  original_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  const int joined = ::open(("/var/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
  if (original_ < 0 || joined < 0 || ::setns(joined, CLONE_NEWNET) != 0) {
    error_ = "cannot join the network namespace " + name_;
  }
  if (joined >= 0) ::close(joined);
}

PrivateNetwork::~PrivateNetwork() {
  if (original_ >= 0) {
    ::setns(original_, CLONE_NEWNET);
    ::close(original_);
  }
  runProgram({"ip", "netns", "del", name_}, 20s);
}

bool PrivateNetwork::dropTcpPort(std::uint16_t port) {
  const std::string table = "inet tovrane_vanish";
  const auto nft = [&](const std::string& rule) {
    return run({"ip", "netns", "exec", name_, "nft", rule}, error_);
  };
  // Dropping packets from and to the port sends no reset, so both ends just meet silence.
  return nft("add table " + table) &&
         nft("add chain " + table + " in { type filter hook input priority 0 ; }") &&
         nft("add rule " + table + " in tcp sport " + std::to_string(port) + " drop") &&
         nft("add rule " + table + " in tcp dport " + std::to_string(port) + " drop");
}

}  // namespace tovrane::test
