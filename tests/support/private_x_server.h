#pragma once

#include <sys/types.h>

#include <string>

namespace tovrane::test {

// An X server of the test's own (Xvfb on the first free display number), so that a test may
// reshape its screen and monitors without disturbing the tests that share the suite's DISPLAY.
// Stopped when the object goes, or with the test process.
class PrivateXServer {
 public:
  // geometry: Xvfb's screen, e.g. "2560x800x24". Throws std::runtime_error when Xvfb does not
  // start or does not report its display.
  explicit PrivateXServer(const char* geometry);
  ~PrivateXServer();
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

  // ":N", for XOpenDisplay and DISPLAY.
  const char* name() const { return name_.c_str(); }

 private:
  pid_t pid_ = 0;
  std::string name_;
};

}  // namespace tovrane::test
