/*
 * Connects a test phone over loopback and sends "hello" with the seeded token and id. The caller
 * gets the phone only when both steps succeed, and otherwise null with a reason for whichever step
 * failed.
 */
#include "support/greeted_phone.h"

#include <utility>

namespace tovrane::test {

std::unique_ptr<TestPhone> greetedPhone(std::uint16_t port, const SeededDevice& device,
                                        std::string* error, TestPhone::Timeout timeout,
                                        int receiveBuffer) {
  std::string reason;
  auto phone = TestPhone::connect(port, &reason, "127.0.0.1", timeout, {}, receiveBuffer);
  if (!phone) {
    if (error != nullptr) *error = "cannot connect to port " + std::to_string(port) + ": " + reason;
    return nullptr;
  }
  if (phone->hello(device.token, device.id, timeout)) return phone;
  // The zero timeout below only asks whether the connection has closed by now, so a failed
  // greeting adds no second wait.
  if (error != nullptr) {
    // A host that turns the device away ends the connection; one that is stuck keeps it open.
    const bool ended = phone->waitClosed(TestPhone::Timeout(0)) != TestPhone::Closure::stillOpen;
    *error = "no \"ready\" to \"hello\" as " + device.id + ": " +
             (ended ? "the host ended the connection"
                    : "nothing within " + std::to_string(timeout.count()) + " ms");
  }
  return nullptr;
}

}  // namespace tovrane::test
