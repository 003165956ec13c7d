#include "support/running_app.h"

#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <thread>

namespace tovrane::test {
namespace {

// Nothing leaves the machine: where the test's settings say nothing else, the P2P route signals
// through a loopback port where nothing listens, and no STUN server is asked.
void keepOffline(const std::filesystem::path& configHome) {
  const auto file = configHome / "tovrane" / "settings.json";
  nlohmann::json settings = nlohmann::json::object();
  if (std::ifstream stored(file); stored) {
    settings = nlohmann::json::parse(stored, nullptr, false);
    if (!settings.is_object()) return;
  }
  if (!settings.contains("p2pRelayURL")) settings["p2pRelayURL"] = "http://127.0.0.1:9";
  if (!settings.contains("stunServers")) settings["stunServers"] = nlohmann::json::array();
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer build runs no P2P test. With the route on, the program starts GStreamer, whose
  // types outgrow GLib's first quark block; GLib swaps in a bigger one and never frees the old (for
  // readers without a lock), which LeakSanitizer reports at exit with a stack too short to match.
  if (!settings.contains("p2pEnabled")) settings["p2pEnabled"] = false;
#endif
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << settings.dump();
}

std::map<std::string, std::string> withHome(const std::filesystem::path& home,
                                            const std::map<std::string, std::string>& more) {
  auto environment = appHomeEnvironment(home);
  for (const auto& [name, value] : more) environment.insert_or_assign(name, value);
  keepOffline(environment.at("XDG_CONFIG_HOME"));
  return environment;
}

std::vector<std::string> launched(std::vector<std::string> launcher) {
  launcher.emplace_back(TOVRANE_BINARY);
  return launcher;
}

}  // namespace

std::map<std::string, std::string> appHomeEnvironment(const std::filesystem::path& home) {
  // A runtime folder of the home's own, as a session has: without one, the sound client library
  // makes a folder in /tmp for every new home and leaves it there.
  const auto runtime = home / "runtime";
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  return {{"HOME", home.string()},
          {"XDG_CONFIG_HOME", (home / "config").string()},
          {"XDG_DATA_HOME", (home / "data").string()},
          {"XDG_RUNTIME_DIR", runtime.string()}};
}

std::filesystem::path appSecretsFolder(const std::filesystem::path& home) {
  return home / "data" / "tovrane" / "secure";
}

void writeAppSettings(const std::filesystem::path& home, const nlohmann::json& settings) {
  const auto folder = home / "config" / "tovrane";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "settings.json") << settings.dump();
}

RunningApp::RunningApp(const std::filesystem::path& home,
                       const std::map<std::string, std::string>& environment,
                       std::vector<std::string> launcher)
    : SpawnedProcess(launched(std::move(launcher)), withHome(home, environment)) {}

bool RunningApp::waitUntilListening(std::chrono::milliseconds timeout) {
  return waitForLine(kListeningLine, timeout);
}

bool RunningApp::waitUntilStarted(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    const auto line = nextLine(left);
    if (!line) return false;
    if (*line == kListeningLine || line->starts_with("status: Hálózati hiba: ")) return true;
  }
}

bool RunningApp::stop() {
  // Once waited for, the id is gone; kill(-1) would signal every process of the user.
  if (pid() <= 0) return false;
  kill(pid(), SIGTERM);
  return exitedCleanly(wait());
}

std::optional<int> RunningApp::terminate(std::chrono::milliseconds timeout) {
  if (pid() <= 0) return std::nullopt;
  kill(pid(), SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Looks without reaping, so the process stays ours to wait for (or kill) below.
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid()) {
      return wait();
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid(), SIGKILL);
      wait();
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace tovrane::test
