// The session's cap on a line still arriving, through the real program: only the bytes after the
// last line's end count, so a line at the cap followed by a ping in the same write is read
// whatever way TCP splits the bytes, and a line beyond the cap still ends the session.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "support/app/paired_app.h"

namespace tovrane::test {
namespace {

using namespace std::chrono_literals;
using Closure = TestPhone::Closure;

// The cap on a line still arriving once a phone is authenticated.
constexpr std::size_t kCap = 13'600'000;

class LineCapEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs the X desktop of scripts/test";
    std::string error;
    ASSERT_TRUE(app_.start(&error)) << error;
  }

  std::unique_ptr<TestPhone> phone() {
    std::string error;
    auto phone = app_.phone(&error);
    EXPECT_NE(phone, nullptr) << error;
    return phone;
  }

  PairedApp app_;
};

TEST_F(LineCapEndToEnd, ALineAtTheCapAndAPingInOneWriteGetPong) {
  auto phone = this->phone();
  ASSERT_NE(phone, nullptr);
  const std::string burst =
      std::string(kCap - 1, 'A') + "\n" + phone->commandLine({{"type", "ping"}}) + "\n";
  ASSERT_TRUE(phone->sendRaw(burst, 60s));
  EXPECT_TRUE(phone->waitForType("pong", 60s));
  EXPECT_TRUE(app_.stop());
}

TEST_F(LineCapEndToEnd, UncutBytesBeyondTheCapEndTheSession) {
  auto phone = this->phone();
  ASSERT_NE(phone, nullptr);
  // The host may close as the last byte arrives, before the write is seen to end.
  phone->sendRaw(phone->commandLine({{"type", "ping"}}) + "\n" + std::string(kCap + 1, 'A'), 60s);
  EXPECT_TRUE(phone->waitForType("pong", 60s));
  EXPECT_NE(phone->waitClosed(60s), Closure::stillOpen);
  EXPECT_TRUE(app_.stop());
}

}  // namespace
}  // namespace tovrane::test
