/*
 * Plays a service network by posting handler calls to a task queue. Each browse or resolve gets a
 * shared flag, held by the returned handle and by the callbacks queued for it. Destroying the
 * handle clears the flag, so a callback that is already queued does nothing when it runs.
 * Announcements and withdrawals reach only the browses registered at that moment; later browses
 * are not told of earlier sightings.
 */
#include "platform/fake/fake_service_browser.h"

#include <algorithm>

#include "base/task_queue.h"

namespace tovrane {

// Owns no browse itself: it only clears the shared flag. The entry in browses_ stays behind and is
// skipped from then on.
class FakeServiceBrowser::Handle final : public Operation {
 public:
  explicit Handle(std::shared_ptr<bool> alive) : alive_(std::move(alive)) {}
  ~Handle() override { *alive_ = false; }

 private:
  std::shared_ptr<bool> alive_;
};

FakeServiceBrowser::FakeServiceBrowser(TaskQueue& queue) : queue_(queue) {}

FakeServiceBrowser::~FakeServiceBrowser() = default;

std::unique_ptr<ServiceBrowser::Operation> FakeServiceBrowser::browse(const std::string& type,
                                                                      const std::string& domain,
                                                                      BrowseHandlers handlers) {
  ++browseCount_;
  lastType_ = type;
  lastDomain_ = domain;
  auto alive = std::make_shared<bool>(true);
  if (!available_) {
    // A browse that fails here is never added to browses_, so it counts in browseCount() but not
    // in runningBrowseCount().
    queue_.post([alive, failed = std::move(handlers.failed)] {
      if (*alive) failed("no DNS-SD service");
    });
  } else {
    browses_.emplace_back(alive, Browse{type, std::move(handlers)});
  }
  return std::make_unique<Handle>(alive);
}

std::unique_ptr<ServiceBrowser::Operation> FakeServiceBrowser::resolve(
    const BrowsedService& service, ResolveHandler handler) {
  resolved_.push_back(service);
  auto alive = std::make_shared<bool>(true);
  const auto found = resolutions_.find(service.name);
  // Three outcomes: unavailable posts a failure whatever is set for the name; a known name posts
  // its address, or a failure if nullopt is stored; an unknown name posts nothing, so the resolve
  // stays pending.
  if (!available_ || found != resolutions_.end()) {
    const std::optional<SocketAddress> address =
        available_ ? found->second : std::optional<SocketAddress>();
    queue_.post([alive, address, handler = std::move(handler)] {
      if (*alive) handler(address, address ? "" : "cannot be resolved");
    });
  }
  return std::make_unique<Handle>(alive);
}

void FakeServiceBrowser::announce(const BrowsedService& service) {
  for (const auto& [alive, browse] : browses_) {
    if (!*alive || browse.type != service.type) continue;
    // The flag is tested again when the task runs, because the handle may go between posting and
    // running.
    queue_.post([alive = alive, found = browse.handlers.found, service] {
      if (*alive) found(service);
    });
  }
}

void FakeServiceBrowser::withdraw(const BrowsedService& service) {
  for (const auto& [alive, browse] : browses_) {
    if (!*alive || browse.type != service.type) continue;
    queue_.post([alive = alive, removed = browse.handlers.removed, service] {
      if (*alive) removed(service);
    });
  }
}

void FakeServiceBrowser::failBrowses(const std::string& reason) {
  for (auto& [alive, browse] : browses_) {
    if (!*alive) continue;
    queue_.post([alive = alive, failed = browse.handlers.failed, reason] {
      if (*alive) failed(reason);
    });
  }
  // The failed browses get no further sightings and no longer count as running, even while their
  // handles exist.
  browses_.clear();
}

void FakeServiceBrowser::setResolvesTo(const std::string& name, SocketAddress address) {
  resolutions_[name] = std::move(address);
}

void FakeServiceBrowser::setResolveFails(const std::string& name) {
  resolutions_[name] = std::nullopt;
}

int FakeServiceBrowser::runningBrowseCount() const {
  return static_cast<int>(std::count_if(browses_.begin(), browses_.end(),
                                        [](const auto& entry) { return *entry.first; }));
}

}  // namespace tovrane
