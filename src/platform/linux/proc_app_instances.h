#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "platform/app_instances.h"

namespace tovrane {

class Clock;

// Other processes of this same executable (/proc/PID/exe) under the same real user id. They are
// signalled through pidfds, so a pid reused by an unrelated process after the scan is never hit.
class ProcAppInstances final : public AppInstances {
 public:
  struct Options {
    std::filesystem::path procRoot = "/proc";
    // Empty: this process's own executable, read from <procRoot>/self/exe.
    std::filesystem::path executable{};
    uid_t uid = 0;
    pid_t selfPid = 0;
    std::chrono::milliseconds pollInterval{100};
    // How long to wait for force-ended copies to be gone, so their sockets are free.
    std::chrono::milliseconds killWait{1000};
  };
  static Options defaultOptions();

  ProcAppInstances(Options options, const Clock& clock);

  // The pids of the other copies, in ascending order.
  std::vector<pid_t> otherInstances() const;
  bool terminateOtherInstances(std::chrono::milliseconds timeout) override;

 private:
  bool isOtherInstance(pid_t pid) const;

  Options options_;
  const Clock& clock_;
};

}  // namespace tovrane
