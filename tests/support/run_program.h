#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace tovrane::test {

struct ProgramResult {
  bool started = false;
  bool timedOut = false;  // killed at the time-out
  int exitCode = -1;      // -1 unless it exited normally
  std::string output;     // standard output and standard error, interleaved
};

// Runs a program from an argument vector (arguments[0] is its path or a name looked up in PATH)
// with standard input from /dev/null and this process's environment with the given variables
// replaced, collects its output and kills it at the time-out.
ProgramResult runProgram(const std::vector<std::string>& arguments,
                         std::chrono::milliseconds timeout,
                         const std::map<std::string, std::string>& environment = {});

}  // namespace tovrane::test
