#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tovrane::test {

// A network namespace of the test's own with loopback up, which the calling thread joins for the
// object's life: its connections, and the programs started through launcher(), meet only each
// other there, and packet filters set in it touch nothing outside. Needs root.
class PrivateNetwork {
 public:
  PrivateNetwork();
  ~PrivateNetwork();
  PrivateNetwork(const PrivateNetwork&) = delete;
  PrivateNetwork& operator=(const PrivateNetwork&) = delete;

  // Empty when the namespace could not be made or joined.
  const std::string& error() const { return error_; }
  // The words that start a program inside the namespace.
  std::vector<std::string> launcher() const { return {"/bin/ip", "netns", "exec", name_}; }
  // Drops every packet to and from this local TCP port, as if its end had left the network.
  bool dropTcpPort(std::uint16_t port);

 private:
  std::string name_;
  std::string error_;
  int original_ = -1;
};

}  // namespace tovrane::test
