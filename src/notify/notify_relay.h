#pragma once

#include <functional>
#include <string>

namespace tovrane {

// The process-wide relay of notifications from AI coding agents: a local socket that the
// agents' hooks write to. It cleans and limits what arrives and hands each accepted
// notification to the host.
class NotifyRelay {
 public:
  using DeliverCallback = std::function<void(const std::string& source, const std::string& title,
                                             const std::string& body, bool important)>;

  virtual ~NotifyRelay() = default;

  // Starts listening on the socket, asynchronously on the relay's own queue. Called once at
  // start-up; its failures stay inside the relay.
  virtual void start() = 0;

  // Called on the main queue once for every accepted notification; while no callback is set,
  // accepted notifications are dropped. Set before start().
  void setDeliver(DeliverCallback callback) { deliver_ = std::move(callback); }

 protected:
  DeliverCallback deliver_;
};

}  // namespace tovrane
