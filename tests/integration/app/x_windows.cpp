#include "x_windows.h"

#include <cstdio>
#include <thread>
#include <vector>

#include "support/run_program.h"

namespace tovrane::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kXdotool = "/usr/bin/xdotool";

// One search: the first matching window's id, or nothing.
std::optional<std::string> searchOnce(pid_t pid, const std::string& title) {
  // --all: xdotool otherwise matches windows that meet any one of the conditions.
  const auto search = runProgram(
      {kXdotool, "search", "--all", "--onlyvisible", "--pid", std::to_string(pid), "--name", title},
      5s);
  if (search.exitCode != 0) return std::nullopt;
  const std::string id = search.output.substr(0, search.output.find('\n'));
  if (id.empty()) return std::nullopt;
  return id;
}

// Runs a short desktop tool to its end; true when it succeeded. A failing tool's output goes to
// the test log, for the assertion on the result to be read with.
bool succeeds(const std::vector<std::string>& arguments) {
  const auto result = runProgram(arguments, 30s);
  if (result.exitCode == 0) return true;
  std::fprintf(stderr, "%s failed (exit code %d):\n%s", arguments[0].c_str(), result.exitCode,
               result.output.c_str());
  return false;
}

}  // namespace

std::optional<std::string> visibleWindow(pid_t pid, const std::string& title,
                                         std::chrono::milliseconds within) {
  const auto deadline = Clock::now() + within;
  while (true) {
    if (auto id = searchOnce(pid, title)) return id;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(100ms);
  }
}

bool windowGone(pid_t pid, const std::string& title, std::chrono::milliseconds within) {
  const auto deadline = Clock::now() + within;
  while (searchOnce(pid, title)) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

bool activate(const std::string& window) {
  return succeeds({kXdotool, "windowactivate", "--sync", window});
}

bool typeText(const std::string& text) {
  return succeeds({kXdotool, "type", "--delay", "40", text});
}

bool pressKeys(const std::string& keys) { return succeeds({kXdotool, "key", keys}); }

bool saveScreen(const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  return succeeds({"/usr/bin/scrot", "--overwrite", file.string()});
}

}  // namespace tovrane::test
