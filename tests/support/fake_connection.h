#pragma once

#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/net/connection.h"

namespace tovrane {
class TaskQueue;
}

namespace tovrane::test {

// An in-memory phone connection. The test feeds receives and state changes; sends and cancels
// are recorded. Like the real one it reports its state on the host queue, and once cancelled it
// reports `cancelled` once and lets go of its handlers.
class FakeConnection final : public Connection {
 public:
  FakeConnection(TaskQueue& hostQueue, std::optional<RemoteEndpoint> endpoint);
  // A connection from host:port.
  static std::shared_ptr<FakeConnection> from(TaskQueue& hostQueue, std::string host,
                                              std::uint16_t port = 50'000);

  std::optional<RemoteEndpoint> remoteEndpoint() const override { return endpoint_; }
  void start(StateHandler handler) override;
  void receive(std::size_t minBytes, std::size_t maxBytes, ReceiveHandler handler) override;
  void send(std::string bytes, SendCompletion completion) override;
  void cancel() override;

  // Completes the pending receive (the host armed one) with these bytes; false when none was
  // armed.
  bool deliver(std::string data, bool isComplete = false,
               std::optional<std::string> error = std::nullopt);
  bool hasPendingReceive() const { return static_cast<bool>(pendingReceive_); }
  std::pair<std::size_t, std::size_t> lastReceiveRange() const { return receiveRange_; }
  // Calls the state handler directly, as the transport would; `failed` then also ends the
  // pending receive with the error.
  void reportState(State state, const std::string& error = {});

  // Sends complete at once unless held; held completions run on completeSends().
  void holdSends(bool hold) { holdSends_ = hold; }
  void completeSends();
  // Sends complete as failed writes from now on (the bytes are still recorded).
  void failSends(bool fail) { failSends_ = fail; }
  // What sendBacklog() reports from now on (nothing waits unless set).
  SendBacklog sendBacklog() const override { return backlog_; }
  void setSendBacklog(SendBacklog backlog) { backlog_ = backlog; }

  bool started() const { return started_; }
  bool cancelled() const { return cancelCount_ > 0; }
  int cancelCount() const { return cancelCount_; }
  const std::vector<std::string>& sent() const { return sent_; }
  // Every sent binary media frame, whole.
  std::vector<std::string> sentBinaryFrames() const;
  // Every sent line parsed as JSON (the bytes up to each 0x0A); binary frames are left out.
  std::vector<nlohmann::json> sentMessages() const;
  // The "type" of every sent message.
  std::vector<std::string> sentTypes() const;

 private:
  TaskQueue& hostQueue_;
  std::optional<RemoteEndpoint> endpoint_;
  StateHandler stateHandler_;
  ReceiveHandler pendingReceive_;
  std::pair<std::size_t, std::size_t> receiveRange_{0, 0};
  std::vector<std::string> sent_;
  std::vector<SendCompletion> heldCompletions_;
  bool holdSends_ = false;
  bool failSends_ = false;
  SendBacklog backlog_;
  bool started_ = false;
  int cancelCount_ = 0;
};

}  // namespace tovrane::test
