#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tovrane::test {

// The phone's side of SRP-6a played by fast-srp-hap in node (tests/support/srp-client), an
// implementation independent of ours. One node process serves exchanges one after another.
// Each call throws std::runtime_error when node fails, answers nonsense or takes too long.
class NodeSrpClient {
 public:
  // The script in the checkout; its node_modules must be installed.
  static std::filesystem::path scriptPath();

  NodeSrpClient();
  ~NodeSrpClient();
  NodeSrpClient(const NodeSrpClient&) = delete;
  NodeSrpClient& operator=(const NodeSrpClient&) = delete;

  // Starts an exchange for identity I; a random private value a unless one is given. Returns A.
  std::vector<std::uint8_t> start(const std::string& username,
                                  const std::optional<std::vector<std::uint8_t>>& a = {});
  struct Response {
    std::vector<std::uint8_t> proof;       // M1
    std::vector<std::uint8_t> sessionKey;  // K
  };
  Response respond(const std::string& password, const std::vector<std::uint8_t>& salt,
                   const std::vector<std::uint8_t>& serverKey);
  // Whether the client accepts the server proof M2.
  bool confirm(const std::vector<std::uint8_t>& serverProof);

 private:
  nlohmann::json call(const nlohmann::json& request);
  std::string readLine(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int toNode_ = -1;
  int fromNode_ = -1;
  std::string pending_;
};

}  // namespace tovrane::test
