#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/running_app.h"
#include "support/seeded_device.h"
#include "support/test_dirs.h"
#include "support/test_phone.h"

namespace tovrane::test {

// The real program in a temporary home with one paired phone, the P2P route off and no session
// bus, listening on kAppPort.
class PairedApp {
 public:
  PairedApp();
  // Starts it (through `launcher` when one is given, over `environment`); false, with its output
  // in *error, when it did not come to listen.
  bool start(std::string* error, std::vector<std::string> launcher = {},
             std::map<std::string, std::string> environment = {});
  // A phone that said "hello" from `source` (any loopback address) and got "ready"; null, with
  // the reason in *error, when that failed within `timeout`.
  std::unique_ptr<TestPhone> phone(std::string* error,
                                   TestPhone::Timeout timeout = TestPhone::kDefaultTimeout,
                                   const std::string& source = {});
  // Asks it to quit; true when it exited cleanly.
  bool stop() { return app_->stop(); }
  const SeededDevice& device() const { return device_; }
  // What it printed so far.
  const std::vector<std::string>& output() const { return app_->lines(); }

 private:
  TempDir home_;
  SeededDevice device_;
  std::unique_ptr<RunningApp> app_;
};

}  // namespace tovrane::test
