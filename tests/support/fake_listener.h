#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/net/listener.h"

namespace tovrane::test {

// What a test sees of one fake listener; it outlives the listener the host owns.
struct FakeListenerControl {
  ListenerOptions options;
  std::string identityFingerprint;
  Listener::ConnectionHandler onConnection;
  Listener::StateHandler onState;
  std::optional<std::uint16_t> port;
  bool started = false;
  int cancelCount = 0;

  // Hands the host a new connection, as an accept would.
  void connect(std::shared_ptr<Connection> connection) const;
  void reportState(Listener::State state, const std::string& error = {}) const;
};

// An in-memory listener: its port is the one asked for, or a made-up ephemeral one.
class FakeListener final : public Listener {
 public:
  explicit FakeListener(std::shared_ptr<FakeListenerControl> control);
  void start(ConnectionHandler onConnection, StateHandler onState) override;
  std::optional<std::uint16_t> port() const override { return control_->port; }
  void cancel() override { ++control_->cancelCount; }

 private:
  std::shared_ptr<FakeListenerControl> control_;
};

// Makes fake listeners and keeps their controls in the order they were made; can be told to
// fail, as a TLS context that refuses the identity would.
class FakeListenerFactory final : public ListenerFactory {
 public:
  std::unique_ptr<Listener> makeListener(const HostIdentity& identity,
                                         const ListenerOptions& options,
                                         std::string& error) override;

  // Every later makeListener fails with this text; nullopt makes them succeed again.
  void setFailure(std::optional<std::string> error) { failure_ = std::move(error); }
  const std::vector<std::shared_ptr<FakeListenerControl>>& made() const { return made_; }
  // The listener made with the given loopback setting; null when none was.
  std::shared_ptr<FakeListenerControl> mainListener() const;
  std::shared_ptr<FakeListenerControl> bridgeListener() const;

 private:
  std::shared_ptr<FakeListenerControl> find(bool loopbackOnly) const;
  std::optional<std::string> failure_;
  std::vector<std::shared_ptr<FakeListenerControl>> made_;
  std::uint16_t nextEphemeralPort_ = 40'000;
};

}  // namespace tovrane::test
