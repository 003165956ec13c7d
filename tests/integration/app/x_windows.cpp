#include "x_windows.h"

#include <sys/wait.h>

#include <thread>
#include <vector>

#include "spawned_process.h"

namespace tovrane::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kXdotool = "/usr/bin/xdotool";

// One search: the first matching window's id, or nothing.
std::optional<std::string> searchOnce(pid_t pid, const std::string& title) {
  // --all: xdotool otherwise matches windows that meet any one of the conditions.
  SpawnedProcess search({kXdotool, "search", "--all", "--onlyvisible", "--pid", std::to_string(pid),
                         "--name", title});
  auto id = search.nextLine(5s);
  const int status = search.wait();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return id;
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
  return runToSuccess({kXdotool, "windowactivate", "--sync", window});
}

bool typeText(const std::string& text) {
  return runToSuccess({kXdotool, "type", "--delay", "40", text});
}

bool pressKeys(const std::string& keys) { return runToSuccess({kXdotool, "key", keys}); }

bool saveScreen(const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  return runToSuccess({"/usr/bin/scrot", "--overwrite", file.string()});
}

}  // namespace tovrane::test
