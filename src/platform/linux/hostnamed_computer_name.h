#pragma once

#include <chrono>
#include <memory>

#include "platform/computer_name.h"

namespace tovrane {

// The pretty host name that systemd-hostnamed keeps (the one desktops let users edit), else the
// kernel's host name. A thread of its own reads the pretty name once start() is called and again
// each time hostnamed signals that its properties changed; localizedName() only returns what was
// read last, so no caller (a phone's "ready" among them) ever waits on the system bus.
class HostnamedComputerName : public ComputerName {
 public:
  HostnamedComputerName();
  // Stops watching and waits for the thread.
  ~HostnamedComputerName() override;
  HostnamedComputerName(const HostnamedComputerName&) = delete;
  HostnamedComputerName& operator=(const HostnamedComputerName&) = delete;

  // Starts the reading thread; later calls do nothing.
  void start();
  // Before the first read has ended, and whenever the pretty name is empty, the kernel's name.
  std::string localizedName() const override;

  // Waits until the first read has ended, with or without a name; false on time-out. For tests.
  bool waitUntilRead(std::chrono::milliseconds timeout) const;

 private:
  struct Watcher;
  std::unique_ptr<Watcher> watcher_;
};

}  // namespace tovrane
