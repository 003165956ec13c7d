// The real program quits cleanly at any moment: SIGTERMs at random times while two paired phones
// keep it busy with "connectionInfo", "ping" and 1 MB lines. Every exit must be status 0; in the
// sanitizer build a crash, a use of a freed object or a leak makes the exit status non-zero.
//
// TOVRANE_QUIT_COUNT sets how many quits one run makes (20 by default), TOVRANE_QUIT_SEED the
// seed of the random moments (printed, so a failing run can be repeated).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/file_secret_store.h"
#include "support/greeted_phone.h"
#include "support/running_app.h"
#include "support/seeded_device.h"
#include "support/test_dirs.h"
#include "support/test_phone.h"

namespace tovrane::test {
namespace {

using namespace std::chrono_literals;

constexpr int kDefaultQuits = 20;
// Each phone sends "connectionInfo" every period, a "ping" every fourth and a 1 MB line every
// tenth: at most about 170 lines a second, within the host's line budget of 180.
constexpr auto kSendPeriod = 8ms;
constexpr int kPingEvery = 4;
constexpr int kLargeLineEvery = 10;
constexpr std::size_t kLargeLineBytes = 1'000'000;
// The SIGTERM comes this long (at most) after both phones are in session.
constexpr int kLatestQuitMs = 1000;
// Generous: the sanitizer build checks for leaks after main returns.
constexpr auto kExitTimeout = 30s;

std::uint64_t quitSeed() {
  if (const char* text = std::getenv("TOVRANE_QUIT_SEED")) return std::strtoull(text, nullptr, 10);
  return std::random_device{}();
}

int quitCount() {
  if (const char* text = std::getenv("TOVRANE_QUIT_COUNT")) return std::max(1, std::atoi(text));
  return kDefaultQuits;
}

std::string describeStatus(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("signal ") + strsignal(WTERMSIG(status));
  return "wait status " + std::to_string(status);
}

// A paired phone that, on its own thread, connects, says hello and then keeps the host busy
// until the host goes away or it is told to stop.
class BusyPhone {
 public:
  // A phone that watches the screen as video reads and acknowledges frames as well, so the
  // capture and encoder threads are busy when the quit comes.
  BusyPhone(SeededDevice device, std::atomic<bool>& stop, bool watchesVideo = false)
      : device_(std::move(device)),
        stop_(stop),
        watchesVideo_(watchesVideo),
        thread_([this] { run(); }) {}
  ~BusyPhone() { thread_.join(); }
  BusyPhone(const BusyPhone&) = delete;
  BusyPhone& operator=(const BusyPhone&) = delete;

  bool inSession() const { return inSession_; }

 private:
  void run() {
    auto phone = greetedPhone(kAppPort, device_);
    if (!phone) return;
    inSession_ = true;
    if (watchesVideo_ &&
        !phone->sendCommand(
            {{"type", "screenStart"}, {"frameAck", true}, {"video", {"h264"}}, {"fps", 60}})) {
      return;
    }
    const nlohmann::json large = {{"type", "ping"}, {"padding", std::string(kLargeLineBytes, 'x')}};
    for (int round = 0; !stop_; ++round) {
      if (!phone->sendCommand({{"type", "connectionInfo"}})) return;
      if (round % kPingEvery == 0 && !phone->sendCommand({{"type", "ping"}})) return;
      if (round % kLargeLineEvery == 0 && !phone->sendCommand(large)) return;
      // Reads what came back, so the host never waits on a full socket.
      while (auto received = phone->readMessage(1ms)) {
        if (received->frame && received->frame->body.size() >= 5) {
          std::uint32_t sequence = 0;
          for (int i = 1; i < 5; ++i) {
            sequence = (sequence << 8) | static_cast<std::uint8_t>(received->frame->body[i]);
          }
          if (!phone->sendCommand({{"type", "screenAck"}, {"sequence", sequence}})) return;
        }
      }
      std::this_thread::sleep_for(kSendPeriod);
    }
  }

  const SeededDevice device_;
  std::atomic<bool>& stop_;
  const bool watchesVideo_;
  std::atomic<bool> inSession_{false};
  std::thread thread_;
};

class Quit : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs the X desktop of scripts/test";
    FileSecretStore secrets(appSecretsFolder(home_.path()));
    phones_.push_back(seedPairedDevice(secrets, "0B7D9A52-3C41-4E8F-9D21-6A5B4C3D2E1F", "Egyik"));
    phones_.push_back(seedPairedDevice(secrets, "A4C2E8F1-7B63-4D95-8E2A-1F0C9B8D7E6A", "Másik"));
    // Nothing leaves the machine: no P2P route, no STUN servers.
    writeAppSettings(home_.path(),
                     {{"p2pEnabled", false}, {"stunServers", nlohmann::json::array()}});
  }

  TempDir home_;
  std::vector<SeededDevice> phones_;
};

TEST_F(Quit, EverySigtermWhilePhonesAreBusyExitsCleanly) {
  const std::uint64_t seed = quitSeed();
  const int quits = quitCount();
  std::printf("quits: %d, seed: %llu\n", quits, static_cast<unsigned long long>(seed));
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<int> quitAfterMs(0, kLatestQuitMs);

  int clean = 0;
  std::vector<std::string> failures;
  for (int quit = 1; quit <= quits; ++quit) {
    // No session bus: without this, libdbus forks to autolaunch one from a thread, and under
    // the sanitizers that child can hang in the allocator's lock, and the program with it.
    RunningApp app(home_.path(), {{"DBUS_SESSION_BUS_ADDRESS", "disabled:"}});
    if (!app.waitUntilListening()) {
      std::string output;
      for (const auto& line : app.lines()) output += "\n  " + line;
      FAIL() << "quit " << quit << ": the program did not listen; it said:" << output;
    }
    std::atomic<bool> stopPhones{false};
    std::optional<int> status;
    {
      BusyPhone first(phones_[0], stopPhones, /*watchesVideo=*/true);
      BusyPhone second(phones_[1], stopPhones);
      const auto sessionDeadline = std::chrono::steady_clock::now() + 10s;
      while (!(first.inSession() && second.inSession()) &&
             std::chrono::steady_clock::now() < sessionDeadline) {
        std::this_thread::sleep_for(5ms);
      }
      EXPECT_TRUE(first.inSession() && second.inSession())
          << "quit " << quit << ": the phones did not get a session";
      std::this_thread::sleep_for(std::chrono::milliseconds(quitAfterMs(random)));
      status = app.terminate(kExitTimeout);
      stopPhones = true;
    }
    if (status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) {
      ++clean;
    } else {
      failures.push_back("quit " + std::to_string(quit) + ": " +
                         (status ? describeStatus(*status) : "still running after 30 s"));
    }
  }
  std::printf("clean quits: %d of %d\n", clean, quits);
  for (const auto& failure : failures) ADD_FAILURE() << failure;
}

}  // namespace
}  // namespace tovrane::test
