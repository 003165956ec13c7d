#pragma once

#include <chrono>

namespace tovrane::test {

// A test phone that reads what the host sent only when asked, so that one thread can serve
// several phones in turn.
class PolledPhone {
 public:
  virtual ~PolledPhone() = default;
  // Reads whatever arrives within `wait`; true when something did.
  virtual bool poll(std::chrono::milliseconds wait) = 0;
};

}  // namespace tovrane::test
