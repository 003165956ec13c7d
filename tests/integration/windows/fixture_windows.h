#pragma once

// The fixture programs of the window tests, found in the source tree (ctest passes its path).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/spawned_process.h"

namespace tovrane::test {

inline std::string windowFixture(const char* name) {
  const char* source = std::getenv("TOVRANE_SOURCE_DIR");
  return std::string(source ? source : ".") + "/tests/integration/windows/" + name;
}

// python-xlib windows, one per spec "NAME:X,Y,WxH[:KIND]" (see x_windows.py), on the display
// the environment names (else DISPLAY). They stay while the object lives.
class FixtureWindows {
 public:
  explicit FixtureWindows(const std::vector<std::string>& specs,
                          const std::map<std::string, std::string>& environment = {}) {
    std::vector<std::string> arguments{"/usr/bin/python3", windowFixture("x_windows.py")};
    arguments.insert(arguments.end(), specs.begin(), specs.end());
    process_ = std::make_unique<SpawnedProcess>(arguments, environment);
    while (const auto line = process_->nextLine(std::chrono::seconds(10))) {
      if (*line == "ready") return;
      std::istringstream words(*line);
      std::string name;
      unsigned long id = 0;
      words >> name >> id;
      ids_[name] = id;
    }
    ADD_FAILURE() << "the fixture windows did not appear";
  }

  // The X window ids by name.
  const std::map<std::string, unsigned long>& ids() const { return ids_; }

 private:
  std::unique_ptr<SpawnedProcess> process_;
  std::map<std::string, unsigned long> ids_;
};

}  // namespace tovrane::test
