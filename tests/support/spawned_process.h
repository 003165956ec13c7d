#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrane::test {

// A program started with an argument vector and this process's environment with some variables
// replaced; its standard output is read line by line. Killed when the object goes.
class SpawnedProcess {
 public:
  SpawnedProcess(std::vector<std::string> arguments,
                 const std::map<std::string, std::string>& environment = {});
  ~SpawnedProcess();
  SpawnedProcess(const SpawnedProcess&) = delete;
  SpawnedProcess& operator=(const SpawnedProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The next whole line (without its newline), or nothing on time-out or end of output.
  std::optional<std::string> nextLine(std::chrono::milliseconds timeout);
  // Reads lines until one equals line; false on time-out or end of output.
  bool waitForLine(std::string_view line, std::chrono::milliseconds timeout);
  // The lines read so far.
  const std::vector<std::string>& lines() const { return lines_; }
  // Waits for the end; returns the wait status.
  int wait();

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string pending_;
  std::vector<std::string> lines_;
};

// Whether a wait status says the program exited by itself with status 0.
bool exitedCleanly(int status);

}  // namespace tovrane::test
