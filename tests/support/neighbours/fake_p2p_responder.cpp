/*
 * Provides recording responders and the factory that makes them. The function from factory() leads
 * to create(), which records the setup, builds a responder, attaches the responder log and keeps a
 * shared pointer for created() and latest().
 */
#include "support/neighbours/fake_p2p_responder.h"

namespace tovrane::test {

FakeP2PResponder::FakeP2PResponder(P2PResponderSetup setup)
    : CallRecorder("p2pResponder"), setup_(std::move(setup)) {}

void FakeP2PResponder::update(std::vector<std::string> tokenHashes) {
  // Recording comes first because the move below takes the strings away.
  record("update", tokenHashes);
  std::lock_guard lock(mutex_);
  tokenHashes_ = std::move(tokenHashes);
}

void FakeP2PResponder::stop() { record("stop"); }

std::vector<std::string> FakeP2PResponder::tokenHashes() const {
  std::lock_guard lock(mutex_);
  return tokenHashes_;
}

FakeP2PResponderFactory::FakeP2PResponderFactory() : CallRecorder("p2pFactory") {}

P2PResponderFactory FakeP2PResponderFactory::factory() {
  return [this](P2PResponderSetup setup) { return create(std::move(setup)); };
}

std::vector<std::shared_ptr<FakeP2PResponder>> FakeP2PResponderFactory::created() const {
  std::lock_guard lock(mutex_);
  return created_;
}

std::shared_ptr<FakeP2PResponder> FakeP2PResponderFactory::latest() const {
  std::lock_guard lock(mutex_);
  return created_.empty() ? nullptr : created_.back();
}

// This log is separate from the one given to the factory's own shareLog(), which receives only the
// "create" calls. Responders already made keep the log they have.
void FakeP2PResponderFactory::shareLogWithResponders(std::shared_ptr<CallLog> log) {
  std::lock_guard lock(mutex_);
  responderLog_ = std::move(log);
}

std::shared_ptr<P2PResponder> FakeP2PResponderFactory::create(P2PResponderSetup setup) {
  // The setup has to be recorded before it is moved into the responder.
  record("create", setup.relayBaseURL, setup.iceServers);
  auto responder = std::make_shared<FakeP2PResponder>(std::move(setup));
  std::lock_guard lock(mutex_);
  if (responderLog_) responder->shareLog(responderLog_);
  created_.push_back(responder);
  return responder;
}

}  // namespace tovrane::test
