/*
 * One thread walks a fixed set of slots again and again and refills those whose connection has
 * closed, until the destructor sets the stop flag and joins it.
 */
#include "support/app/reconnecting_flood.h"

#include <chrono>
#include <memory>

#include "support/running_app.h"
#include "support/silent_socket.h"
#include "support/test_phone.h"

namespace tovrane::test {

using namespace std::chrono_literals;

namespace {

struct Slot {
  std::unique_ptr<SilentSocket> socket;
  std::unique_ptr<TestPhone> phone;
  // An empty slot counts as closed, which covers the first round and a connect that gave null. The
  // waits of 0 ms only poll, so one open connection does not hold up the others.
  bool closed() const {
    if (socket) return socket->waitClosed(0ms);
    if (phone) return phone->waitClosed(0ms) != TestPhone::Closure::stillOpen;
    return true;
  }
};

}  // namespace

ReconnectingFlood::ReconnectingFlood(std::vector<std::string> sources, std::size_t count,
                                     bool completeTls)
    : sources_(std::move(sources)), count_(count), completeTls_(completeTls) {
  thread_ = std::thread([this] { run(); });
}

ReconnectingFlood::~ReconnectingFlood() {
  // Must come before the join, which would otherwise wait forever.
  stop_ = true;
  thread_.join();
}

void ReconnectingFlood::run() {
  std::vector<Slot> slots(count_);
  std::size_t next = 0;
  while (!stop_) {
    for (Slot& slot : slots) {
      if (stop_) break;
      if (!slot.closed()) continue;
      // next runs on across rounds: with three sources the attempts use 0, 1, 2, 0 and so on. The
      // list must not be empty, as the remainder divides by its size.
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

}  // namespace tovrane::test
