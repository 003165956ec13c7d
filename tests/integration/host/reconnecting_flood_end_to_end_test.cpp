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

#include "paired_app.h"
#include "support/silent_socket.h"

namespace tovrane::test {
namespace {

using namespace std::chrono_literals;

// Keeps `count` silent connections open from the given sources in turn, opening a new one the
// moment the program closes one, until stopped. TLS ones finish the handshake and say nothing.
class ReconnectingFlood {
 public:
  ReconnectingFlood(std::vector<std::string> sources, std::size_t count, bool completeTls)
      : sources_(std::move(sources)), count_(count), completeTls_(completeTls) {
    thread_ = std::thread([this] { run(); });
  }
  ~ReconnectingFlood() {
    stop_ = true;
    thread_.join();
  }
  std::size_t opened() const { return opened_; }

 private:
  struct Slot {
    std::unique_ptr<SilentSocket> socket;
    std::unique_ptr<TestPhone> phone;
    bool closed() const {
      if (socket) return socket->waitClosed(0ms);
      if (phone) return phone->waitClosed(0ms) != TestPhone::Closure::stillOpen;
      return true;
    }
  };

  void run() {
    std::vector<Slot> slots(count_);
    std::size_t next = 0;
    while (!stop_) {
      for (Slot& slot : slots) {
        if (stop_) break;
        if (!slot.closed()) continue;
        const std::string& source = sources_[next++ % sources_.size()];
        slot = {};
        if (completeTls_) {
          slot.phone = TestPhone::connect(kAppPort, nullptr, "127.0.0.1", 1s, source);
        } else {
          slot.socket = SilentSocket::connect(kAppPort, source.c_str());
        }
        ++opened_;
      }
      std::this_thread::sleep_for(2ms);
    }
  }

  const std::vector<std::string> sources_;
  const std::size_t count_;
  const bool completeTls_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> opened_{0};
  std::thread thread_;
};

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
  {
    std::vector<std::string> sources;
    for (int i = 1; i <= 40; ++i) sources.push_back("127.0.2." + std::to_string(i));
    ReconnectingFlood flood(sources, 40, GetParam().completeTls);
    // Longer than a phone takes between its TLS handshake and "hello", shorter than the time a
    // silent client keeps its place.
    std::this_thread::sleep_for(3s);
    const auto ready = phone->hello(app_.device().token, app_.device().id, 10s);
    ASSERT_TRUE(ready);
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
