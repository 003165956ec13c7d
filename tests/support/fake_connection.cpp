/*
 * Replaces the transport with plain memory: it records what the host sends and passes the test's
 * bytes and states to the handlers the host left. Each armed receive serves one deliver(). Only
 * the cancelled state travels through the host queue; the other handlers run inside the call that
 * triggers them. No lock guards the state, so calls must not overlap between threads.
 */
#include "support/fake_connection.h"

#include "base/task_queue.h"

namespace tovrane::test {

FakeConnection::FakeConnection(TaskQueue& hostQueue, std::optional<RemoteEndpoint> endpoint)
    : hostQueue_(hostQueue), endpoint_(std::move(endpoint)) {}

std::shared_ptr<FakeConnection> FakeConnection::from(TaskQueue& hostQueue, std::string host,
                                                     std::uint16_t port) {
  return std::make_shared<FakeConnection>(hostQueue, RemoteEndpoint{std::move(host), port});
}

void FakeConnection::start(StateHandler handler) {
  started_ = true;
  stateHandler_ = std::move(handler);
}

// The range is recorded even after a cancel, but the handler is then dropped. A second receive
// replaces one still pending.
void FakeConnection::receive(std::size_t minBytes, std::size_t maxBytes, ReceiveHandler handler) {
  receiveRange_ = {minBytes, maxBytes};
  if (cancelCount_ > 0) return;
  pendingReceive_ = std::move(handler);
}

void FakeConnection::send(std::string bytes, SendCompletion completion) {
  // After a cancel the bytes are not recorded and the completion hears of failure at once.
  if (cancelCount_ > 0) {
    if (completion) completion(false);
    return;
  }
  sent_.push_back(std::move(bytes));
  if (!completion) return;
  if (holdSends_) {
    heldCompletions_.push_back(std::move(completion));
  } else {
    completion(!failSends_);
  }
}

void FakeConnection::completeSends() {
  // Taken out of the member first, because a completion may call send() and hold another one while
  // the loop runs; that one waits for the next call. failSends_ is read here, so it also decides
  // sends that were held earlier.
  auto completions = std::move(heldCompletions_);
  heldCompletions_.clear();
  for (auto& completion : completions) completion(!failSends_);
}

void FakeConnection::cancel() {
  // Later calls only raise the count, so `cancelled` is posted at most once.
  if (cancelCount_++ > 0) return;
  pendingReceive_ = nullptr;
  auto handler = std::move(stateHandler_);
  stateHandler_ = nullptr;
  if (handler) {
    // The task owns the handler and does not touch this object, which may be gone by the time the
    // queue runs it.
    hostQueue_.post([handler = std::move(handler)] { handler(State::cancelled, {}); });
  }
}

bool FakeConnection::deliver(std::string data, bool isComplete, std::optional<std::string> error) {
  if (!pendingReceive_) return false;
  // Cleared before the call, because the handler may arm the next receive; clearing afterwards
  // would wipe that one out.
  auto handler = std::move(pendingReceive_);
  pendingReceive_ = nullptr;
  handler(std::move(data), isComplete, std::move(error));
  return true;
}

void FakeConnection::reportState(State state, const std::string& error) {
  // Calls a copy, so the handler stays alive if it cancels the connection and thereby clears the
  // member.
  if (auto handler = stateHandler_) handler(state, error);
  // A failed transport also ends the read in progress, with the error.
  if (state == State::failed) deliver({}, false, error.empty() ? "failed" : error);
}

std::vector<nlohmann::json> FakeConnection::sentMessages() const {
  std::vector<nlohmann::json> messages;
  for (const auto& bytes : sent_) {
    // Binary media frames begin with the high byte of their tag, never with "{".
    if (!bytes.empty() && bytes[0] == '\0') continue;
    std::size_t start = 0;
    // Takes one message up to each newline, so "{}\n{}" gives a single message and the unfinished
    // rest is left out. parse() throws on a line that is not JSON.
    for (std::size_t end = bytes.find('\n'); end != std::string::npos;
         start = end + 1, end = bytes.find('\n', start)) {
      messages.push_back(nlohmann::json::parse(bytes.substr(start, end - start)));
    }
  }
  return messages;
}

std::vector<std::string> FakeConnection::sentBinaryFrames() const {
  std::vector<std::string> frames;
  for (const auto& bytes : sent_) {
    if (!bytes.empty() && bytes[0] == '\0') frames.push_back(bytes);
  }
  return frames;
}

std::vector<std::string> FakeConnection::sentTypes() const {
  std::vector<std::string> types;
  // A message without a "type" yields an empty string, so the positions match those of
  // sentMessages().
  for (const auto& message : sentMessages()) types.push_back(message.value("type", ""));
  return types;
}

}  // namespace tovrane::test
