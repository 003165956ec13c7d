// A phone that leaves the network while it watches the screen, without a word: the real program
// runs in a network namespace of the test's own, where a packet filter drops everything to and
// from that phone. Its session ends, and the other watcher's video, which it held, resumes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "screen_video_end_to_end.h"
#include "support/private_network.h"

namespace tovrane::test {
namespace {

using namespace std::chrono_literals;

class VanishedWatcherEndToEnd : public ScreenVideoEndToEnd {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace";
    network_ = std::make_unique<PrivateNetwork>();
    ASSERT_EQ(network_->error(), "");
    ScreenVideoEndToEnd::SetUp();
  }
  void TearDown() override {
    ScreenVideoEndToEnd::TearDown();
    network_.reset();
  }
  std::vector<std::string> launcher() const override { return network_->launcher(); }

  std::unique_ptr<PrivateNetwork> network_;
};

TEST_F(VanishedWatcherEndToEnd, ItsSessionEndsAndTheOtherWatchersVideoResumes) {
  auto animated = animation();
  auto steady = watcher({"h264"});
  auto vanishing = watcher({"h264"});
  ASSERT_TRUE(steady && vanishing);
  ASSERT_TRUE(watchUntil({steady.get(), vanishing.get()}, [&] {
    return steady->frames().size() >= 5 && vanishing->frames().size() >= 5;
  }));
  ASSERT_TRUE(network_->dropTcpPort(vanishing->localPort())) << network_->error();
  const auto gone = std::chrono::steady_clock::now();
  // It acknowledges nothing more, so the stream stops for both while the host waits for it.
  ASSERT_TRUE(watchUntilQuiet({steady.get()}, 2s)) << "the vanished phone holds the video";
  const auto frozenAt = steady->frames().size();
  // The hang check; the host's own limit for unacknowledged data is far shorter.
  ASSERT_TRUE(watchUntil(
      {steady.get()}, [&] { return steady->frames().size() > frozenAt + 5; }, 120s))
      << "the vanished phone's session never ended";
  RecordProperty("resume_ms", std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::steady_clock::now() - gone)
                                                 .count()));
  expectDecodes(steady->frames(), "h264");
}

}  // namespace
}  // namespace tovrane::test
