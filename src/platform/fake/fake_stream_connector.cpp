/*
 * Simulates outgoing connections to peers whose behaviour is looked up by address at connect time.
 * Each connection shares a Record with the connector, which keeps it after the connection is gone,
 * so tests can still inspect the bytes and state. Results are posted to the queue and dropped if
 * the connection has been destroyed by then.
 */
#include "platform/fake/fake_stream_connector.h"

#include <algorithm>

#include "base/task_queue.h"

namespace tovrane {

// Writes what happens to it into the shared record. Its alive flag is shared with the queued
// callbacks, which may outlast the connection and so must not touch its members.
class FakeStreamConnector::Connection final : public StreamConnection {
 public:
  Connection(TaskQueue& queue, std::shared_ptr<Record> record, bool sendsSucceed)
      : queue_(queue), record_(std::move(record)), sendsSucceed_(sendsSucceed) {}
  ~Connection() override {
    record_->open = false;
    *alive_ = false;
  }

  void send(std::string bytes, SendHandler done) override {
    // The bytes are recorded at once, before the queue runs, and whether or not the connection is
    // ready or the send is reported as successful.
    record_->received += bytes;
    queue_.post([alive = alive_, sent = sendsSucceed_, done = std::move(done)] {
      if (*alive) done(sent);
    });
  }

  // The fake peer never sends: a receive stays pending until the connection goes.
  void receive(std::size_t, ReceiveHandler) override {}

  const std::shared_ptr<bool>& alive() const { return alive_; }

 private:
  TaskQueue& queue_;
  std::shared_ptr<Record> record_;
  const bool sendsSucceed_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

FakeStreamConnector::FakeStreamConnector(TaskQueue& queue) : queue_(queue) {}

FakeStreamConnector::~FakeStreamConnector() = default;

std::unique_ptr<StreamConnection> FakeStreamConnector::connect(const SocketAddress& to,
                                                               Handlers handlers) {
  auto record = std::make_shared<Record>();
  record->to = to;
  records_.push_back(record);
  auto connection = std::make_unique<Connection>(queue_, record, sendsSucceed_);

  // An address without an entry accepts. For an unanswered peer neither branch below posts
  // anything.
  Peer peer = Peer::accepts;
  const auto known = std::find_if(peers_.begin(), peers_.end(),
                                  [&](const auto& entry) { return entry.first == to; });
  if (known != peers_.end()) peer = known->second;
  if (peer == Peer::accepts) {
    queue_.post([alive = connection->alive(), record, ready = std::move(handlers.ready)] {
      if (!*alive) return;
      // Set before the handler runs, so a handler that looks at connections() already sees this
      // one as ready.
      record->ready = true;
      ready();
    });
  } else if (peer == Peer::refuses) {
    queue_.post([alive = connection->alive(), failed = std::move(handlers.failed)] {
      if (*alive) failed("Connection refused");
    });
  }
  return connection;
}

// Replaces the entry for a known address, so each address has at most one. Connections already
// made keep the behaviour they were given.
void FakeStreamConnector::setPeer(const SocketAddress& address, Peer peer) {
  const auto known = std::find_if(peers_.begin(), peers_.end(),
                                  [&](const auto& entry) { return entry.first == address; });
  if (known != peers_.end()) {
    known->second = peer;
  } else {
    peers_.emplace_back(address, peer);
  }
}

std::vector<FakeStreamConnector::Record> FakeStreamConnector::connections() const {
  // The copies are snapshots: later sends or closes do not show in them.
  std::vector<Record> copies;
  for (const auto& record : records_) copies.push_back(*record);
  return copies;
}

int FakeStreamConnector::openCount() const {
  return static_cast<int>(std::count_if(records_.begin(), records_.end(),
                                        [](const auto& record) { return record->open; }));
}

}  // namespace tovrane
