#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace tovrane {

// Starts a program (looked up in PATH) with the argument vector and this process's environment,
// never through a shell. The child starts with no signal blocked and every signal at its default
// action, whatever this process's threads block or ignore (main() blocks the stop signals to read
// them from a signalfd; a child that inherited that mask could not be stopped). The caller reaps
// the returned child; nothing when it could not be started.
std::optional<pid_t> spawnProcess(const std::vector<std::string>& arguments);

// spawnProcess, with the child reaped in the background; false when it could not be started.
bool spawnDetached(const std::vector<std::string>& arguments);

}  // namespace tovrane
