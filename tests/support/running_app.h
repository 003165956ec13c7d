#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/spawned_process.h"

namespace tovrane::test {

// The fixed port the program serves phones on, and the line it prints once it does.
inline constexpr std::uint16_t kAppPort = 47475;
inline constexpr std::string_view kListeningLine = "listening on port 47475";

// HOME and the XDG config and data folders inside a temporary home, so the program finds no
// settings or paired devices of the machine's user.
std::map<std::string, std::string> appHomeEnvironment(const std::filesystem::path& home);
// Where the program with that home keeps its secrets (the paired devices among them).
std::filesystem::path appSecretsFolder(const std::filesystem::path& home);
// Writes the settings file the program with that home reads.
void writeAppSettings(const std::filesystem::path& home, const nlohmann::json& settings);

// The tovrane program of this build, started with a temporary home and, over that, the given
// variables; through `launcher` when one is given (the program's path is its last argument).
// Killed when the object goes unless it was stopped.
class RunningApp : public SpawnedProcess {
 public:
  explicit RunningApp(const std::filesystem::path& home,
                      const std::map<std::string, std::string>& environment = {},
                      std::vector<std::string> launcher = {});

  // Reads its output until it says it listens; false on time-out or end of output. The default
  // leaves room for a start-up on a loaded machine.
  bool waitUntilListening(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Reads its output until its listener has either started or failed (another program, such as
  // a copy run by another checkout's tests, holds the port): for tests of the desktop side that
  // connect no phone. False on time-out or end of output.
  bool waitUntilStarted(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Asks it to quit with SIGTERM and waits; true when it exited with status 0.
  bool stop();
  // Asks it to quit with SIGTERM and returns its wait status; nothing when it was still running
  // at the time-out (it is then killed).
  std::optional<int> terminate(std::chrono::milliseconds timeout);
};

}  // namespace tovrane::test
