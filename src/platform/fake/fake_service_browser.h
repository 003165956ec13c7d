#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/service_browser.h"

namespace tovrane {

class TaskQueue;

// A DNS-SD network under the test's control. Browses see what the test announces and withdraws;
// a resolve answers with what the test set for the service's name, and never answers for a name
// it set nothing for. Callbacks are posted to the queue, as the real browser does.
class FakeServiceBrowser final : public ServiceBrowser {
 public:
  explicit FakeServiceBrowser(TaskQueue& queue);
  ~FakeServiceBrowser() override;

  std::unique_ptr<Operation> browse(const std::string& type, const std::string& domain,
                                    BrowseHandlers handlers) override;
  std::unique_ptr<Operation> resolve(const BrowsedService& service,
                                     ResolveHandler handler) override;

  // Reports a sighting, or its end, to every running browse of its type.
  void announce(const BrowsedService& service);
  void withdraw(const BrowsedService& service);
  // Fails every running browse, as when the daemon goes away.
  void failBrowses(const std::string& reason);
  // While unavailable, every new browse and resolve fails at once (no daemon).
  void setAvailable(bool available) { available_ = available; }

  void setResolvesTo(const std::string& name, SocketAddress address);
  void setResolveFails(const std::string& name);

  // Browses started so far, and those whose handle still exists.
  int browseCount() const { return browseCount_; }
  int runningBrowseCount() const;
  const std::string& lastBrowsedType() const { return lastType_; }
  const std::string& lastBrowsedDomain() const { return lastDomain_; }
  // The sightings resolved so far, in order.
  const std::vector<BrowsedService>& resolved() const { return resolved_; }

 private:
  class Handle;
  struct Browse {
    std::string type;
    BrowseHandlers handlers;
  };

  TaskQueue& queue_;
  // Each operation's liveness: its handle clears the flag, and posted callbacks check it.
  std::vector<std::pair<std::shared_ptr<bool>, Browse>> browses_;
  std::map<std::string, std::optional<SocketAddress>> resolutions_;
  std::vector<BrowsedService> resolved_;
  bool available_ = true;
  int browseCount_ = 0;
  std::string lastType_;
  std::string lastDomain_;
};

}  // namespace tovrane
