#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace tovrane::test {

// Keeps `count` silent connections to the program's port open from the given loopback sources
// in turn, opening a new one the moment the program closes one, until it goes. TLS ones finish
// the handshake and say nothing.
class ReconnectingFlood {
 public:
  ReconnectingFlood(std::vector<std::string> sources, std::size_t count, bool completeTls);
  ~ReconnectingFlood();
  ReconnectingFlood(const ReconnectingFlood&) = delete;
  ReconnectingFlood& operator=(const ReconnectingFlood&) = delete;

  // Connections opened so far.
  std::size_t opened() const { return opened_; }

 private:
  void run();

  const std::vector<std::string> sources_;
  const std::size_t count_;
  const bool completeTls_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> opened_{0};
  std::thread thread_;
};

}  // namespace tovrane::test
