#pragma once

#include <memory>
#include <string>

#include "support/spawned_process.h"
#include "support/test_dirs.h"

namespace tovrane::test {

// A PulseAudio server of the test's own, with a stereo null sink "spk" as its default output, on
// a socket in a temporary folder that any client reaches through address() as PULSE_SERVER
// (anonymous access, no cookie). A test may stop it (SIGSTOP) without touching the run's shared
// server. Test failures are reported through GoogleTest; check started().
class PrivateSoundServer {
 public:
  PrivateSoundServer();

  bool started() const { return started_; }
  pid_t pid() const { return server_ ? server_->pid() : -1; }
  const std::string& address() const { return address_; }

 private:
  TempDir folder_;
  std::string address_;
  std::unique_ptr<SpawnedProcess> server_;
  bool started_ = false;
};

}  // namespace tovrane::test
