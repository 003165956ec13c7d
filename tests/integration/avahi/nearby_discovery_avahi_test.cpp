// Nearby discovery against a real avahi-daemon (run-in-avahi-netns starts one in private
// namespaces), with a phone made of avahi-publish and a socat listener.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/asio_main_queue.h"
#include "base/serial_queue.h"
#include "platform/linux/avahi_service_browser.h"
#include "platform/linux/tcp_stream_connector.h"
#include "support/run_program.h"
#include "support/test_dirs.h"
#include "trust/nearby_discovery.h"
#include "trust/nearby_texts.h"
#include "trust/pairing_invitation.h"

extern char** environ;

namespace tovrane {
namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 20s;
// Nothing else listens inside the private network namespace.
constexpr std::uint16_t kPhonePort = 47620;

// A program that runs until the object goes (or stop()), started from an argument vector.
class BackgroundProgram {
 public:
  explicit BackgroundProgram(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    EXPECT_GT(pid_, 0) << "cannot start " << arguments[0];
  }
  ~BackgroundProgram() { stop(); }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// Whether a TCP socket listens on the port (IPv4 or IPv6), from the kernel's tables.
bool isListening(std::uint16_t port) {
  char needle[16];
  std::snprintf(needle, sizeof needle, ":%04X ", port);
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream lines(table);
    for (std::string line; std::getline(lines, line);) {
      // local_address rem_address st: listening sockets are in state 0A.
      const auto at = line.find(needle);
      if (at != std::string::npos && line.find(" 0A ", at) != std::string::npos) return true;
    }
  }
  return false;
}

// The discovery as the application wires it: its own queue, the Avahi browser and the TCP
// connector posting to that queue, and a main thread that publishes. The test thread watches the
// published state through copies.
class Host {
 public:
  Host() {
    discovery_->setOnPublishedChange([this] {
      std::lock_guard lock(mutex_);
      state_ = discovery_->published();
      ++changes_;
      changed_.notify_all();
    });
  }
  ~Host() {
    mainQueue_.stop();
    mainThread_.join();
  }

  NearbyDiscovery& discovery() { return *discovery_; }

  // How often the published state has changed so far.
  int changes() {
    std::lock_guard lock(mutex_);
    return changes_;
  }

  // The published state once it satisfies `wanted` after more than `after` changes; nothing when
  // it does not within kWait.
  std::optional<NearbyDiscoveryState> waitFor(
      const std::function<bool(const NearbyDiscoveryState&)>& wanted, int after = 0) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kWait, [&] { return changes_ > after && wanted(state_); })) {
      return std::nullopt;
    }
    return state_;
  }

 private:
  AsioMainQueue mainQueue_;
  std::thread mainThread_{[this] { mainQueue_.run(); }};
  SerialQueue queue_{std::string("test") + std::string(NearbyDiscovery::kQueueLabelSuffix)};
  AvahiServiceBrowser browser_{queue_};
  TcpStreamConnector connector_{queue_};
  std::shared_ptr<NearbyDiscovery> discovery_ =
      NearbyDiscovery::create(mainQueue_, queue_, browser_, connector_);

  std::mutex mutex_;
  std::condition_variable changed_;
  NearbyDiscoveryState state_;
  int changes_ = 0;
};

std::optional<NearbyPhone> phoneNamed(const NearbyDiscoveryState& state, const std::string& name) {
  const auto found = std::find_if(state.phones.begin(), state.phones.end(),
                                  [&](const NearbyPhone& phone) { return phone.name == name; });
  if (found == state.phones.end()) return std::nullopt;
  return *found;
}

bool lists(const NearbyDiscoveryState& state, const std::string& name) {
  return phoneNamed(state, name).has_value();
}

TEST(NearbyDiscoveryAvahiTest, ListsThePublishedPhoneAndDeliversOneInvitationLine) {
  // The phone's listener prints what one connection brings and exits once it is closed.
  auto received = std::async(std::launch::async, [] {
    return test::runProgram(
        {"socat", "-u", "TCP6-LISTEN:" + std::to_string(kPhonePort) + ",ipv6only=0", "STDOUT"},
        kWait);
  });
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (!isListening(kPhonePort)) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "socat does not listen";
    std::this_thread::sleep_for(20ms);
  }
  BackgroundProgram phone(
      {"avahi-publish", "-s", "Test Phone", "_tovrane-ios._tcp", std::to_string(kPhonePort)});

  Host host;
  host.discovery().startSearching();
  const auto listed = host.waitFor([](const auto& state) { return lists(state, "Test Phone"); });
  ASSERT_TRUE(listed) << "Test Phone was not found";
  EXPECT_TRUE(listed->searching);
  EXPECT_EQ(listed->phones.size(), 1u);  // once, whatever it was seen on

  host.discovery().invite(*phoneNamed(*listed, "Test Phone"), "MacBook Pro", "Anna gépe");
  EXPECT_TRUE(host.waitFor(
      [](const auto& state) { return state.message == nearby_text::kInvitationSent; }));

  const test::ProgramResult line = received.get();
  EXPECT_FALSE(line.timedOut) << "the invitation connection was not closed";
  ASSERT_TRUE(line.output.ends_with('\n')) << line.output;
  EXPECT_EQ(std::count(line.output.begin(), line.output.end(), '\n'), 1) << line.output;
  EXPECT_EQ(PairingInvitation::decode(line.output.substr(0, line.output.size() - 1)),
            (PairingInvitation{"pairingOffer", 1, "MacBook Pro", "Anna gépe"}));

  phone.stop();
  EXPECT_TRUE(host.waitFor([](const auto& state) { return state.phones.empty(); }))
      << "the phone stayed listed after it left";
}

// Stops the daemon and waits until it has exited. It leaves the bus before it removes its pid file,
// and a daemon started in that gap refuses to run ("Daemon already running"). This program is the
// namespace's init, so the daemonised avahi-daemon is its child and it reaps it here ("avahi-daemon
// --kill" would wait for a process that, unreaped, stays a zombie).
void stopDaemon() {
  std::ifstream pidFile("/run/avahi-daemon/pid");
  pid_t pid = -1;
  ASSERT_TRUE(pidFile >> pid) << "avahi-daemon has no pid file";
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_EQ(::waitpid(pid, nullptr, 0), pid)
      << "avahi-daemon is not a child of this program; run it through run-in-avahi-netns";
}

void startDaemon() {
  const auto started = test::runProgram(
      {"avahi-daemon", "--no-drop-root", "--no-chroot", "--no-rlimits", "-D"}, kWait);
  ASSERT_EQ(started.exitCode, 0) << started.output;
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (test::runProgram({"avahi-daemon", "--check"}, kWait).exitCode != 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "avahi-daemon does not come back";
    std::this_thread::sleep_for(100ms);
  }
}

// Run in namespaces of its own (see CMakeLists.txt): it stops and restarts the daemon.
TEST(NearbyDiscoveryAvahiTest, DaemonGoesAwayFailsTheSearchAndTheNextSearchReconnects) {
  Host host;
  host.discovery().startSearching();
  ASSERT_TRUE(host.waitFor([](const auto& state) { return state.searching; }));
  ASSERT_NO_FATAL_FAILURE(stopDaemon());
  const auto failed = host.waitFor([](const auto& state) { return !state.searching; });
  ASSERT_TRUE(failed) << "the search did not notice the daemon going away";
  EXPECT_EQ(failed->message, nearby_text::kSearchFailed);

  // While the bus has no daemon, a search fails at once.
  const int before = host.changes();
  host.discovery().startSearching();
  const auto failedAgain = host.waitFor(
      [](const auto& state) { return state.message == nearby_text::kSearchFailed; }, before + 1);
  ASSERT_TRUE(failedAgain) << "no answer without the daemon";
  EXPECT_FALSE(failedAgain->searching);

  ASSERT_NO_FATAL_FAILURE(startDaemon());
  BackgroundProgram phone({"avahi-publish", "-s", "Test Phone", "_tovrane-ios._tcp", "9"});
  host.discovery().startSearching();
  const auto listed = host.waitFor([](const auto& state) { return lists(state, "Test Phone"); });
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->message, "");
  EXPECT_TRUE(listed->searching);
}

// Run in a process of its own (see CMakeLists.txt): libdbus remembers the first bus address.
TEST(NearbyDiscoveryAvahiTest, WithoutADaemonTheSearchFailsAtOnce) {
  test::ScopedEnv noBus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket");
  Host host;
  host.discovery().startSearching();
  const auto failed = host.waitFor([](const auto& state) { return !state.message.empty(); });
  ASSERT_TRUE(failed) << "no answer without a daemon";
  EXPECT_EQ(failed->message, nearby_text::kSearchFailed);
  EXPECT_FALSE(failed->searching);
}

}  // namespace
}  // namespace tovrane
