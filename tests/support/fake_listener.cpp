/*
 * Puts the accept side of a listener under a test's control without sockets. The factory pairs
 * each listener with a control; start() stores the host's handlers there, and the test then calls
 * the control to play connections and state changes into the host. The factory also keeps a
 * reference to each control, so a test can still read it after the host has destroyed the
 * listener.
 */
#include "support/fake_listener.h"

#include <utility>

#include "trust/host_identity.h"

namespace tovrane::test {

void FakeListenerControl::connect(std::shared_ptr<Connection> connection) const {
  // A connection that comes before start() has stored a handler is dropped.
  if (onConnection) onConnection(std::move(connection));
}

void FakeListenerControl::reportState(Listener::State state, const std::string& error) const {
  if (onState) onState(state, error);
}

FakeListener::FakeListener(std::shared_ptr<FakeListenerControl> control)
    : control_(std::move(control)) {}

void FakeListener::start(ConnectionHandler onConnection, StateHandler onState) {
  control_->started = true;
  control_->onConnection = std::move(onConnection);
  control_->onState = std::move(onState);
}

std::unique_ptr<Listener> FakeListenerFactory::makeListener(const HostIdentity& identity,
                                                            const ListenerOptions& options,
                                                            std::string& error) {
  if (failure_) {
    error = *failure_;
    return nullptr;
  }
  auto control = std::make_shared<FakeListenerControl>();
  control->options = options;
  control->identityFingerprint = identity.fingerprint();
  // With port 0 the first listener gets 40000 and the next 40001; a fixed port leaves the counter
  // alone.
  control->port = options.port != 0 ? options.port : nextEphemeralPort_++;
  made_.push_back(control);
  return std::make_unique<FakeListener>(std::move(control));
}

std::shared_ptr<FakeListenerControl> FakeListenerFactory::find(bool loopbackOnly) const {
  for (const auto& control : made_) {
    // The oldest match wins, even when a later listener has the same setting.
    if (control->options.loopbackOnly == loopbackOnly) return control;
  }
  return nullptr;
}

std::shared_ptr<FakeListenerControl> FakeListenerFactory::mainListener() const {
  return find(false);
}

std::shared_ptr<FakeListenerControl> FakeListenerFactory::bridgeListener() const {
  return find(true);
}

}  // namespace tovrane::test
