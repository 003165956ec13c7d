#pragma once

#include <memory>

#include "platform/service_browser.h"

namespace tovrane {

class TaskQueue;

// Browses and resolves through the Avahi daemon over D-Bus. Avahi's own thread runs the client;
// callbacks are posted to `queue`. The daemon is contacted at the first operation, and again at
// the next one after it went away or could not be reached; meanwhile operations fail at once.
class AvahiServiceBrowser final : public ServiceBrowser {
 public:
  explicit AvahiServiceBrowser(TaskQueue& queue);
  // Operations may outlive the browser; they keep Avahi's thread running until they go.
  ~AvahiServiceBrowser() override;
  AvahiServiceBrowser(const AvahiServiceBrowser&) = delete;
  AvahiServiceBrowser& operator=(const AvahiServiceBrowser&) = delete;

  std::unique_ptr<Operation> browse(const std::string& type, const std::string& domain,
                                    BrowseHandlers handlers) override;
  std::unique_ptr<Operation> resolve(const BrowsedService& service,
                                     ResolveHandler handler) override;

 private:
  struct Impl;

  std::shared_ptr<Impl> impl_;
};

}  // namespace tovrane
