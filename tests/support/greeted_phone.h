#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "support/seeded_device.h"
#include "support/test_phone.h"

namespace tovrane::test {

// A phone connected to the host on loopback that said "hello" as the paired device and got its
// "ready", so later commands carry the session. Nothing when a step fails, with the step and its
// reason in *error. `timeout` bounds the connection and, again, the wait for "ready".
std::unique_ptr<TestPhone> greetedPhone(std::uint16_t port, const SeededDevice& device,
                                        std::string* error = nullptr,
                                        TestPhone::Timeout timeout = TestPhone::kDefaultTimeout,
                                        int receiveBuffer = 0);

}  // namespace tovrane::test
