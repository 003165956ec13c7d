#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/manual_queue.h"
#include "notify/notify_helper.h"
#include "notify/socket_notify_relay.h"
#include "support/test_dirs.h"

namespace tovrane::test {

// One notification the relay handed to its delivery callback.
struct Delivered {
  std::string source;
  std::string title;
  std::string body;
  bool important = false;
  bool operator==(const Delivered&) const = default;
};
void PrintTo(const Delivered& delivered, std::ostream* out);

// A relay listening in a temporary home folder, with a recording delivery callback on a manual
// main queue that the waits below run.
class RelayHarness {
 public:
  explicit RelayHarness(std::filesystem::path home = {});
  ~RelayHarness();

  const std::filesystem::path& home() const { return home_; }
  NotifyFolder folder() const { return NotifyFolder::inHome(home_); }
  SocketNotifyRelay& relay() { return *relay_; }

  // Starts the relay and waits for the outcome; true when it listens.
  bool start();
  // Runs the main queue until `count` notifications arrived in all, or a generous time-out.
  const std::vector<Delivered>& waitForDeliveries(std::size_t count);
  // Runs what the relay has posted to the main queue so far.
  const std::vector<Delivered>& runMainQueue();
  const std::vector<Delivered>& deliveries() const { return delivered_; }

 private:
  std::unique_ptr<TempDir> ownHome_;
  std::filesystem::path home_;
  VirtualTime time_;
  ManualQueue main_{time_};
  std::vector<Delivered> delivered_;
  std::unique_ptr<SocketNotifyRelay> relay_;
};

// A client of the relay's socket: connects, writes the bytes, ends its side and waits until the
// relay has closed the connection (so it has handled the message). False when it could not
// connect.
bool sendToRelay(const std::filesystem::path& socket, std::string_view bytes);

}  // namespace tovrane::test
