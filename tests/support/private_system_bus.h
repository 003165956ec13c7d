#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/test_dirs.h"

namespace tovrane::test {

// A dbus-daemon of the test's own standing in for the system bus: the constructor starts it and
// points DBUS_SYSTEM_BUS_ADDRESS (or the variable given, DBUS_SESSION_BUS_ADDRESS for a session
// bus) at it, the destructor stops every process started on it and restores the variable. Test
// failures are reported through GoogleTest; check started().
class PrivateSystemBus {
 public:
  explicit PrivateSystemBus(const std::string& variable = "DBUS_SYSTEM_BUS_ADDRESS");
  ~PrivateSystemBus();
  PrivateSystemBus(const PrivateSystemBus&) = delete;
  PrivateSystemBus& operator=(const PrivateSystemBus&) = delete;

  bool started() const { return daemon_ > 0 && !address_.empty(); }
  const std::string& address() const { return address_; }

  // Runs `/usr/bin/python3 -m dbusmock --system <arguments>` on this bus and waits until it owns
  // busName. False (with a test failure) when it does not within a few seconds.
  bool startMock(const std::vector<std::string>& arguments, const std::string& busName);
  // The same for one of dbusmock's templates, e.g. ("logind", "org.freedesktop.login1").
  bool startTemplate(const std::string& name, const std::string& busName);
  // Any program that takes busName on this bus; it is stopped with the bus. Its pid, or -1 (with
  // a test failure) when the name does not appear.
  pid_t startService(const std::vector<std::string>& command, const std::string& busName);
  // The same for a program whose name carries its pid (a second mpv on one bus takes
  // "org.mpris.MediaPlayer2.mpv.instance<pid>").
  pid_t startService(const std::vector<std::string>& command,
                     const std::function<std::string(pid_t)>& busNameOf);

 private:
  bool waitForName(const std::string& busName, pid_t owner);

  TempDir folder_;
  pid_t daemon_ = -1;
  std::vector<pid_t> mocks_;
  std::string address_;
  std::unique_ptr<ScopedEnv> environment_;
};

}  // namespace tovrane::test
