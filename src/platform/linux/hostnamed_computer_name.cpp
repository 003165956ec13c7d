/*
 * Keeps a cached pretty host name up to date from a background thread, so that readers take a
 * mutex instead of making a D-Bus call. The thread runs Watcher::run(), which subscribes to
 * property changes, reads the name once, then alternates between processing bus messages and
 * sleeping in poll. publish() hands each result to localizedName() and waitUntilRead() under the
 * mutex. The destructor writes to an eventfd that the same poll watches, then joins the thread.
 */
#include "platform/linux/hostnamed_computer_name.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <climits>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/file_descriptor.h"
#include "platform/linux/system_bus.h"

namespace tovrane {
namespace {

constexpr const char* kService = "org.freedesktop.hostname1";
constexpr const char* kPath = "/org/freedesktop/hostname1";

std::string kernelHostName() {
  char name[HOST_NAME_MAX + 1] = {};
  // One byte less than the zeroed array is offered, so the text stays terminated even if the name
  // is cut.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace

struct HostnamedComputerName::Watcher {
  mutable std::mutex mutex;
  mutable std::condition_variable firstReadEnded;
  std::string pretty;  // "" until read, and when hostnamed has none
  bool read = false;
  bool changed = false;  // watcher thread only
  FileDescriptor stop{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
  std::thread thread;

  void publish(std::optional<std::string> name) {
    {
      std::lock_guard lock(mutex);
      // Nullopt leaves the last name in place but still ends the first read, so waitUntilRead()
      // does not hang on a missing bus.
      if (name) pretty = std::move(*name);
      read = true;
    }
    firstReadEnded.notify_all();
  }

  void run() {
    SystemBus bus;
    if (!bus.connected()) return publish(std::nullopt);
    // The match comes first, so a change made while the name is read is not missed.
    sd_bus_slot* slot = nullptr;
    const int matched = sd_bus_match_signal(
        bus.get(), &slot, nullptr, kPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
        [](sd_bus_message*, void* self, sd_bus_error*) {
          // Only sets a flag; the loop reads the property after draining the queue, so several
          // signals queued together cost one read.
          static_cast<Watcher*>(self)->changed = true;
          return 0;
        },
        this);
    publish(bus.stringProperty(kService, kPath, kService, "PrettyHostname"));
    if (matched < 0) return;
    for (;;) {
      int processed = 0;
      while ((processed = sd_bus_process(bus.get(), nullptr)) > 0) {
      }
      if (processed < 0) break;  // the bus went away: the last name stays
      if (changed) {
        changed = false;
        publish(bus.stringProperty(kService, kPath, kService, "PrettyHostname"));
        // The property call may have pulled further signals into sd-bus's own queue, where poll
        // cannot see them, so process again before sleeping.
        continue;
      }
      pollfd watched[] = {
          {sd_bus_get_fd(bus.get()), static_cast<short>(sd_bus_get_events(bus.get())), 0},
          {stop.get(), POLLIN, 0}};
      std::uint64_t until = 0;
      int timeout = -1;
      if (sd_bus_get_timeout(bus.get(), &until) > 0 && until != UINT64_MAX) {
        timeout = 100;  // sd-bus has a deadline of its own pending: look again soon
      }
      if (::poll(watched, 2, timeout) < 0 && errno != EINTR) break;
      if (watched[1].revents != 0) break;
    }
    sd_bus_slot_unref(slot);
  }
};

HostnamedComputerName::HostnamedComputerName() : watcher_(std::make_unique<Watcher>()) {}

HostnamedComputerName::~HostnamedComputerName() {
  if (!watcher_->thread.joinable()) return;
  const std::uint64_t one = 1;
  (void)!::write(watcher_->stop.get(), &one, sizeof one);
  // The thread uses a raw pointer to the Watcher, so it must end before watcher_ is destroyed.
  watcher_->thread.join();
}

void HostnamedComputerName::start() {
  if (watcher_->thread.joinable()) return;
  watcher_->thread = std::thread([watcher = watcher_.get()] { watcher->run(); });
}

std::string HostnamedComputerName::localizedName() const {
  {
    std::lock_guard lock(watcher_->mutex);
    if (!watcher_->pretty.empty()) return watcher_->pretty;
  }
  return kernelHostName();
}

bool HostnamedComputerName::waitUntilRead(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(watcher_->mutex);
  // The predicate covers a read that ended before this call as well as spurious wake-ups.
  return watcher_->firstReadEnded.wait_for(lock, timeout, [&] { return watcher_->read; });
}

}  // namespace tovrane
