/*
 * Runs a relay on a socket in a home folder and gathers what it delivers. The relay gets main_ as
 * its main queue, so its posted work runs only when waitForDeliveries or runMainQueue runs that
 * queue on the test's thread. Call start and check its result before sending with sendToRelay.
 */
#include "support/notify/relay_harness.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <ostream>
#include <thread>

#include "base/clock.h"
#include "base/file_descriptor.h"

namespace tovrane::test {

void PrintTo(const Delivered& delivered, std::ostream* out) {
  *out << "{" << delivered.source << ", " << delivered.title << ", " << delivered.body << ", "
       << (delivered.important ? "important" : "unimportant") << "}";
}

RelayHarness::RelayHarness(std::filesystem::path home) {
  if (home.empty()) {
    // A folder passed in is not owned, so a second harness can be built on the same home.
    ownHome_ = std::make_unique<TempDir>();
    home = ownHome_->path();
  }
  home_ = std::move(home);
  relay_ = std::make_unique<SocketNotifyRelay>(folder(), main_, SystemClock::shared());
  relay_->setDeliver([this](const std::string& source, const std::string& title,
                            const std::string& body, bool important) {
    delivered_.push_back({source, title, body, important});
  });
}

// Stops the relay while main_ and delivered_, which its callback needs, still exist.
RelayHarness::~RelayHarness() { relay_->stop(); }

bool RelayHarness::start() {
  relay_->start();
  return relay_->waitUntilStarted(std::chrono::seconds(10));
}

const std::vector<Delivered>& RelayHarness::waitForDeliveries(std::size_t count) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (delivered_.size() < count && std::chrono::steady_clock::now() < giveUp) {
    time_.runUntilIdle();
    if (delivered_.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // After a time-out this holds fewer than count entries, so the caller has to check the size.
  return delivered_;
}

const std::vector<Delivered>& RelayHarness::runMainQueue() {
  time_.runUntilIdle();
  return delivered_;
}

bool sendToRelay(const std::filesystem::path& socket, std::string_view bytes) {
  FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = socket.string();
  // The path must be shorter than sun_path, so that the zeroed address keeps a terminating NUL
  // after the copy.
  if (fd.get() < 0 || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return false;
  }
  // The relay may stop reading early; what it did not read is of no interest.
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) break;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  ::shutdown(fd.get(), SHUT_WR);
  pollfd watched{fd.get(), POLLIN, 0};
  char sink[4096];
  // read returns 0 once the relay closes. The 20 s limit starts afresh after each chunk.
  while (::poll(&watched, 1, 20'000) > 0 && ::read(fd.get(), sink, sizeof sink) > 0) {
  }
  return true;
}

}  // namespace tovrane::test
