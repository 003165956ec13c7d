// The wake relay between two network namespaces joined by a veth pair: the computer to wake
// receives every datagram, byte for byte what Debian's wakeonlan sends, and the knock.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

#include "control/wake_on_lan_relay.h"
#include "support/run_program.h"
#include "support/spawned_process.h"

namespace tovrane::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kMAC = "aa:bb:cc:dd:ee:0f";

class WakeOnLANNetnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string id = std::to_string(::getpid());
    sender_ = "tovrane-wol-s" + id;
    receiver_ = "tovrane-wol-r" + id;
    const std::string senderLink = "tws" + id;
    const std::string receiverLink = "twr" + id;
    const std::vector<std::vector<std::string>> setup = {
        {"ip", "netns", "add", sender_},
        {"ip", "netns", "add", receiver_},
        {"ip", "link", "add", senderLink, "type", "veth", "peer", "name", receiverLink},
        {"ip", "link", "set", senderLink, "netns", sender_},
        {"ip", "link", "set", receiverLink, "netns", receiver_},
        {"ip", "-n", sender_, "addr", "add", "10.77.0.1/24", "dev", senderLink},
        {"ip", "-n", receiver_, "addr", "add", "10.77.0.2/24", "dev", receiverLink},
        {"ip", "-n", sender_, "link", "set", senderLink, "up"},
        {"ip", "-n", receiver_, "link", "set", receiverLink, "up"},
        {"ip", "-n", sender_, "link", "set", "lo", "up"},
        {"ip", "-n", receiver_, "link", "set", "lo", "up"},
        // The limited broadcast needs a route to leave by.
        {"ip", "-n", sender_, "route", "add", "default", "via", "10.77.0.2"},
    };
    for (const auto& command : setup) {
      const auto result = runProgram(command, 10s);
      ASSERT_EQ(result.exitCode, 0) << command[1] << " " << command[2] << ": " << result.output;
    }
    const char* source = std::getenv("TOVRANE_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    listener_ = std::make_unique<SpawnedProcess>(std::vector<std::string>{
        "/bin/ip", "netns", "exec", receiver_, "python3",
        std::string(source) + "/tests/integration/controls/wake_receiver.py", "20"});
    ASSERT_TRUE(listener_->waitForLine("ready", 10s));
  }
  void TearDown() override {
    listener_.reset();
    runProgram({"ip", "netns", "del", sender_}, 10s);
    runProgram({"ip", "netns", "del", receiver_}, 10s);
  }

  // Runs fn on a thread that entered the sender's namespace.
  template <typename Fn>
  auto inSender(Fn fn) {
    decltype(fn()) result{};
    std::thread thread([&] {
      const int ns = ::open(("/var/run/netns/" + sender_).c_str(), O_RDONLY | O_CLOEXEC);
      if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0) {
        ADD_FAILURE() << "cannot enter " << sender_;
      } else {
        result = fn();
      }
      if (ns >= 0) ::close(ns);
    });
    thread.join();
    return result;
  }

  // The receiver's lines until `count` arrived or a few seconds passed.
  std::vector<std::string> received(std::size_t count) {
    std::vector<std::string> lines;
    while (lines.size() < count) {
      const auto line = listener_->nextLine(5s);
      if (!line) break;
      lines.push_back(*line);
    }
    return lines;
  }

  std::string sender_;
  std::string receiver_;
  std::unique_ptr<SpawnedProcess> listener_;
};

TEST_F(WakeOnLANNetnsTest, EveryDatagramArrivesAsWakeonlanSendsItAndTheKnockFollows) {
  // Debian's wakeonlan, from the sender's namespace, is the reference for the bytes.
  const auto reference =
      runProgram({"ip", "netns", "exec", sender_, "wakeonlan", "-i", "10.77.0.2", "-p", "9", kMAC},
                 10s);
  ASSERT_EQ(reference.exitCode, 0) << reference.output;
  const auto referenceLines = received(1);
  ASSERT_EQ(referenceLines.size(), 1u);
  const std::string expected = referenceLines[0];
  ASSERT_TRUE(expected.starts_with("udp 9 ffffffffffff")) << expected;

  // veth is no physical interface: only the limited broadcast and the unicast target are used.
  const int sent = inSender([] { return WakeOnLAN::relay({kMAC}, "10.77.0.2", {}); });
  EXPECT_EQ(sent, 12);  // 2 hosts x 2 ports x 3 rounds
  auto lines = received(13);
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "tcp 47475"), 1);
  std::map<std::string, int> datagrams;
  for (const auto& line : lines) {
    if (line.starts_with("udp")) ++datagrams[line];
  }
  const std::string onEcho = "udp 7" + expected.substr(5);
  // Each port gets the broadcast and the unicast copy of each round.
  EXPECT_EQ(datagrams, (std::map<std::string, int>{{expected, 6}, {onEcho, 6}}));
}

}  // namespace
}  // namespace tovrane::test
