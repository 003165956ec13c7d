#include "x_windows.h"

#include <cstdio>
#include <exception>
#include <sstream>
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
  const auto found = visibleWindows(pid, title);
  if (found.empty()) return std::nullopt;
  return found.front();
}

// The number after `label` in a tool's output.
std::optional<int> numberAfter(const std::string& output, const std::string& label) {
  const auto at = output.find(label);
  if (at == std::string::npos) return std::nullopt;
  try {
    return std::stoi(output.substr(at + label.size()));
  } catch (const std::exception&) {
    return std::nullopt;
  }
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

std::vector<std::string> visibleWindows(pid_t pid, const std::string& title) {
  // --all: xdotool otherwise matches windows that meet any one of the conditions.
  std::vector<std::string> arguments{kXdotool,        "search", "--all",
                                     "--onlyvisible", "--pid",  std::to_string(pid)};
  if (!title.empty()) arguments.insert(arguments.end(), {"--name", title});
  const auto search = runProgram(arguments, 5s);
  std::vector<std::string> ids;
  if (search.exitCode != 0) return ids;
  // The output carries the tool's warnings too (its stderr), such as the one about a server
  // without XTEST: only lines that are window ids count.
  std::istringstream lines(search.output);
  for (std::string id; std::getline(lines, id);) {
    if (!id.empty() && id.find_first_not_of("0123456789") == std::string::npos) ids.push_back(id);
  }
  return ids;
}

bool serverHasXTest() {
  return runProgram({"/usr/bin/python3", "-c",
                     "from Xlib import display\n"
                     "raise SystemExit(not display.Display().query_extension('XTEST'))\n"},
                    10s)
             .exitCode == 0;
}

std::optional<WindowGeometry> windowGeometry(const std::string& window) {
  const auto info = runProgram({"/usr/bin/xwininfo", "-id", window}, 5s);
  if (info.exitCode != 0) return std::nullopt;
  const auto x = numberAfter(info.output, "Absolute upper-left X:");
  const auto y = numberAfter(info.output, "Absolute upper-left Y:");
  const auto width = numberAfter(info.output, "Width:");
  const auto height = numberAfter(info.output, "Height:");
  if (!x || !y || !width || !height) return std::nullopt;
  return WindowGeometry{*x, *y, *width, *height};
}

std::optional<WindowGeometry> screenGeometry() {
  const auto root = runProgram({"/usr/bin/xwininfo", "-root"}, 5s);
  if (root.exitCode != 0) return std::nullopt;
  const auto width = numberAfter(root.output, "Width:");
  const auto height = numberAfter(root.output, "Height:");
  if (!width || !height) return std::nullopt;
  return WindowGeometry{0, 0, *width, *height};
}

bool clickAt(int x, int y) {
  // No --sync: it waits for a motion that never comes when the pointer is already there. The
  // server takes the move and the click in order anyway.
  return succeeds({kXdotool, "mousemove", std::to_string(x), std::to_string(y), "click", "1"});
}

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
