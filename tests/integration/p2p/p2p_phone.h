// The aiortc phone (p2p_phone.py) as a child process of a test; its result lines are JSON.
#pragma once

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/spawned_process.h"

namespace tovrane::test {

class P2PPhone {
 public:
  P2PPhone(const std::string& relay, std::vector<std::string> arguments,
           const std::map<std::string, std::string>& environment = {});

  // The next result line of the given event, skipping others; nullopt when the phone ended.
  std::optional<nlohmann::json> next(const std::string& event,
                                     std::chrono::seconds wait = std::chrono::seconds(30));
  int wait() { return process_.wait(); }
  pid_t pid() const { return process_.pid(); }

 private:
  SpawnedProcess process_;
};

}  // namespace tovrane::test
