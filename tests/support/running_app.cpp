#include "support/running_app.h"

#include <signal.h>

namespace tovrane::test {
namespace {

std::map<std::string, std::string> withHome(const std::filesystem::path& home,
                                            const std::map<std::string, std::string>& more) {
  auto environment = appHomeEnvironment(home);
  for (const auto& [name, value] : more) environment.insert_or_assign(name, value);
  return environment;
}

}  // namespace

std::map<std::string, std::string> appHomeEnvironment(const std::filesystem::path& home) {
  return {{"HOME", home.string()},
          {"XDG_CONFIG_HOME", (home / "config").string()},
          {"XDG_DATA_HOME", (home / "data").string()}};
}

RunningApp::RunningApp(const std::filesystem::path& home,
                       const std::map<std::string, std::string>& environment)
    : SpawnedProcess({TOVRANE_BINARY}, withHome(home, environment)) {}

bool RunningApp::waitUntilListening(std::chrono::milliseconds timeout) {
  return waitForLine(kListeningLine, timeout);
}

bool RunningApp::stop() {
  // Once waited for, the id is gone; kill(-1) would signal every process of the user.
  if (pid() <= 0) return false;
  kill(pid(), SIGTERM);
  return exitedCleanly(wait());
}

}  // namespace tovrane::test
