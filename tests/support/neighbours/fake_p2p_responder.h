#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "reach/p2p_responder.h"
#include "support/neighbours/call_recorder.h"

namespace tovrane::test {

class FakeP2PResponder final : public P2PResponder, public CallRecorder {
 public:
  explicit FakeP2PResponder(P2PResponderSetup setup);

  void update(std::vector<std::string> tokenHashes) override;
  void stop() override;

  // What the host handed over at creation: tests call its bridge-port provider and log sink.
  const P2PResponderSetup& setup() const { return setup_; }
  // The token hashes of the last update.
  std::vector<std::string> tokenHashes() const;

 private:
  const P2PResponderSetup setup_;
  mutable std::mutex mutex_;
  std::vector<std::string> tokenHashes_;
};

// Hands the host fake responders and keeps every one it made, so tests can still inspect a
// responder after the host dropped it. Records "create(relay, [ice servers])".
class FakeP2PResponderFactory final : public CallRecorder {
 public:
  FakeP2PResponderFactory();

  // Valid while this object lives.
  P2PResponderFactory factory();
  std::vector<std::shared_ptr<FakeP2PResponder>> created() const;
  // The newest responder, or null when none was made.
  std::shared_ptr<FakeP2PResponder> latest() const;

  // Responders made from now on record into this log too.
  void shareLogWithResponders(std::shared_ptr<CallLog> log);

 private:
  std::shared_ptr<P2PResponder> create(P2PResponderSetup setup);

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<FakeP2PResponder>> created_;
  std::shared_ptr<CallLog> responderLog_;
};

}  // namespace tovrane::test
