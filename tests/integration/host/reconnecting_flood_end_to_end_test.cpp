// Clients that reconnect the moment the real program closes them, through its listener on
// loopback: from one address they cannot keep a paired phone out, and from many they cannot
// push out a phone in the middle of its handshake.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/app/paired_app.h"
#include "support/app/reconnecting_flood.h"

namespace tovrane::test {
namespace {

using namespace std::chrono_literals;

struct ReconnectCase {
  const char* name;
  bool completeTls;
};

void PrintTo(const ReconnectCase& c, std::ostream* out) { *out << c.name; }

class ReconnectingFloodEndToEnd : public ::testing::TestWithParam<ReconnectCase> {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs the X desktop of scripts/test";
    std::string error;
    ASSERT_TRUE(app_.start(&error)) << error;
  }

  PairedApp app_;
};

TEST_P(ReconnectingFloodEndToEnd, FromOneAddressItNeverKeepsThePhoneOut) {
  ReconnectingFlood flood({"127.0.0.2"}, 20, GetParam().completeTls);
  std::this_thread::sleep_for(500ms);
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::string error;
    // The hang check: the phone's wait for "ready", connection included.
    auto phone = app_.phone(&error, 10s);
    ASSERT_NE(phone, nullptr) << "attempt " << attempt << ": " << error;
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_GT(flood.opened(), 20u);
}

TEST_P(ReconnectingFloodEndToEnd, FromManyAddressesItNeverPushesOutAPhoneInItsHandshake) {
  std::string error;
  auto phone = TestPhone::connect(kAppPort, &error);
  ASSERT_NE(phone, nullptr) << error;
  const auto portBefore = phone->localPort();
  {
    std::vector<std::string> sources;
    for (int i = 1; i <= 40; ++i) sources.push_back("127.0.2." + std::to_string(i));
    ReconnectingFlood flood(sources, 40, GetParam().completeTls);
    // Longer than a phone takes between its TLS handshake and "hello", shorter than the time a
    // silent client keeps its place.
    std::this_thread::sleep_for(3s);
    ASSERT_EQ(phone->waitClosed(0s), TestPhone::Closure::stillOpen)
        << "closed before its hello; local port " << portBefore << ", now " << phone->localPort()
        << testing::PrintToString(app_.output());
    const auto ready = phone->hello(app_.device().token, app_.device().id, 10s);
    ASSERT_TRUE(ready) << testing::PrintToString(app_.output());
    EXPECT_EQ((*ready)["type"], "ready");
  }
  EXPECT_TRUE(app_.stop());
}

INSTANTIATE_TEST_SUITE_P(Floods, ReconnectingFloodEndToEnd,
                         ::testing::Values(ReconnectCase{"SilentTcp", false},
                                           ReconnectCase{"SilentTls", true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tovrane::test
