/*
 * Drives a node child process over two pipes, with one line of JSON out and one line of JSON back
 * per request. The constructor spawns the script; start, respond and confirm all go through call,
 * which writes the request and then blocks in readLine. The requests carry nothing that names
 * their exchange, so the three must be called in that order. Nothing here locks, so one client
 * belongs to one thread at a time.
 */
#include "support/node_srp_client.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>
#include <thread>

#include "base/base64.h"
#include "support/test_dirs.h"

extern char** environ;

namespace tovrane::test {

namespace {

constexpr const char* kNode = "/usr/bin/node";
// Only catches a node that hangs. An answer (the first one also waits for node to start) normally
// comes within a second or two, but on a heavily loaded machine one took over 30 s.
constexpr std::chrono::minutes kAnswerTimeout{5};

// Takes one base64 field out of an answer. A missing key, a value that is not a string and bad
// base64 each throw with the key's name, so a test stops at the broken field and not later at a
// proof that does not match.
std::vector<std::uint8_t> decoded(const nlohmann::json& answer, const char* key) {
  const auto field = answer.find(key);
  if (field == answer.end() || !field->is_string())
    throw std::runtime_error(std::string("node answer without ") + key + ": " + answer.dump());
  std::optional<std::vector<std::uint8_t>> bytes = base64DecodeStrict(field->get<std::string>());
  if (!bytes) throw std::runtime_error(std::string("node answer with bad ") + key);
  return std::move(*bytes);
}

}  // namespace

std::filesystem::path NodeSrpClient::scriptPath() {
  return sourceDir() / "tests" / "support" / "srp-client" / "client.js";
}

NodeSrpClient::NodeSrpClient() {
  const std::filesystem::path script = scriptPath();
  // Checked before the spawn, so that a missing package gives this hint and not a bare read or
  // write error once node has exited.
  if (!std::filesystem::exists(script.parent_path() / "node_modules" / "fast-srp-hap"))
    throw std::runtime_error("fast-srp-hap is not installed; run scripts/install-node-test-deps");
  // A node that died must fail the test, not kill it with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  int input[2], output[2];
  // O_CLOEXEC keeps the original pipe ends out of the child; the dup2 actions below give it copies
  // without the flag as stdin and stdout. If node inherited the write end of its own input,
  // closing toNode_ would not give it end of input.
  if (::pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (::pipe2(output, O_CLOEXEC) != 0) {
    ::close(input[0]);
    ::close(input[1]);
    throw std::runtime_error("pipe");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  const std::string scriptText = script.string();
  std::vector<char*> argv{const_cast<char*>(kNode), const_cast<char*>(scriptText.c_str()), nullptr};
  const int error = ::posix_spawn(&pid_, kNode, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ::close(output[1]);
  // The child's ends are closed here by now. Had output[1] stayed open in this process, a dead
  // node would not show up as end of file in readLine.
  toNode_ = input[1];
  fromNode_ = output[0];
  if (error != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + std::string(kNode));
  }
}

NodeSrpClient::~NodeSrpClient() {
  if (toNode_ >= 0) ::close(toNode_);  // end of input: the script exits
  if (pid_ > 0) {
    int status = 0;
    // waitpid returns 0 while node still runs. After 50 sleeps of 20 ms, about 1 s, a script that
    // ignored the end of its input is killed, and the second waitpid reaps it so that no zombie
    // stays behind.
    for (int waited = 0; ::waitpid(pid_, &status, WNOHANG) == 0; ++waited) {
      if (waited == 50) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Closed after the wait, so node can still write while it exits without hitting a broken pipe.
  if (fromNode_ >= 0) ::close(fromNode_);
}

std::string NodeSrpClient::readLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // A line may arrive over several reads, and one read may bring more than a line. With pending_
    // holding "x\ny" this returns "x" and leaves "y" for the next call.
    if (const auto end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw std::runtime_error("node did not answer in time");
    pollfd readable{fromNode_, POLLIN, 0};
    // A time-out or a signal leads back to the top, where the deadline decides, so an interrupted
    // poll does not cut the wait short.
    if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    const ssize_t count = ::read(fromNode_, chunk, sizeof chunk);
    if (count <= 0) throw std::runtime_error("node closed its output");
    pending_.append(chunk, static_cast<std::size_t>(count));
  }
}

nlohmann::json NodeSrpClient::call(const nlohmann::json& request) {
  const std::string line = request.dump() + "\n";
  for (std::size_t written = 0; written < line.size();) {
    const ssize_t count = ::write(toNode_, line.data() + written, line.size() - written);
    if (count <= 0) throw std::runtime_error("cannot write to node");
    written += static_cast<std::size_t>(count);
  }
  // With exceptions off, text that is not JSON parses to a discarded value, which the object check
  // below then rejects.
  nlohmann::json answer = nlohmann::json::parse(readLine(kAnswerTimeout), nullptr, false);
  if (!answer.is_object()) throw std::runtime_error("node answered no JSON object");
  if (answer.contains("error"))
    throw std::runtime_error("node: " + answer["error"].get<std::string>());
  return answer;
}

std::vector<std::uint8_t> NodeSrpClient::start(const std::string& username,
                                               const std::optional<std::vector<std::uint8_t>>& a) {
  nlohmann::json request{{"op", "start"}, {"username", username}};
  if (a) request["a"] = base64Encode(*a);
  return decoded(call(request), "A");
}

NodeSrpClient::Response NodeSrpClient::respond(const std::string& password,
                                               const std::vector<std::uint8_t>& salt,
                                               const std::vector<std::uint8_t>& serverKey) {
  const nlohmann::json answer = call({{"op", "respond"},
                                      {"password", password},
                                      {"salt", base64Encode(salt)},
                                      {"B", base64Encode(serverKey)}});
  return {decoded(answer, "M1"), decoded(answer, "K")};
}

bool NodeSrpClient::confirm(const std::vector<std::uint8_t>& serverProof) {
  const nlohmann::json answer = call({{"op", "confirm"}, {"M2", base64Encode(serverProof)}});
  // An answer without "ok" counts as a refusal.
  return answer.value("ok", false);
}

}  // namespace tovrane::test
