// The real program: it listens on 47475 with TLS 1.3 and stops cleanly on SIGTERM.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "support/running_app.h"
#include "support/test_dirs.h"
#include "support/test_phone.h"

namespace tovrane::test {
namespace {

TEST(TovraneBinary, ListensOnTheDefaultPortAndStopsOnSigterm) {
  TempDir home;
  // Taken before RunningApp is constructed, so its construction counts in the printed time.
  const auto started = std::chrono::steady_clock::now();
  RunningApp app(home.path());
  // The result is kept rather than asserted here, so the time is printed and the stop still
  // checked when the listener never comes up.
  const bool listening = app.waitUntilListening();
  const auto ready = std::chrono::steady_clock::now() - started;
  std::printf(
      "start-up to listener ready: %lld ms\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(ready).count()));
  EXPECT_TRUE(listening);
  std::string error;
  EXPECT_NE(TestPhone::connect(kAppPort, &error), nullptr) << error;

  EXPECT_TRUE(app.stop());
}

}  // namespace
}  // namespace tovrane::test
