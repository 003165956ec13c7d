#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

#include "base/clock.h"
#include "base/deadline_set.h"
#include "base/uuid.h"
#include "host/net/connection.h"
#include "host/net/line_framer.h"
#include "host/peer_origin.h"
#include "host/protocol/command_rate_limiter.h"
#include "trust/code_pairing_server.h"

namespace tovrane {

// One admitted phone connection and everything the host keeps about its session. Owned by the
// host's peer table; the connection's handlers hold it while they exist. Every variable field
// is used on the host queue only.
class Peer {
 public:
  // `created` is the continuous clock (counting through system sleep) at admission;
  // `uptimeSeconds` the monotonic uptime then, where the line budget starts full.
  Peer(std::shared_ptr<Connection> connection, Uuid inputID, std::chrono::nanoseconds created,
       double uptimeSeconds);

  // Identity of this phone towards the pointer lease.
  const Uuid inputID;
  const std::shared_ptr<Connection> connection;
  const std::chrono::nanoseconds created;

  bool expiring = false;
  // Every line spends one token before it is parsed.
  CommandRateLimiter limiter;
  // The session's deadlines on the host queue: the end of the time to authenticate, and the
  // next look at the session's expiry. Both go with the session.
  DeadlineSet::Handle handshakeDeadline;
  DeadlineSet::Handle expiryCheck;
  // The paired device once "hello" authenticated the connection; nothing while unauthenticated.
  std::optional<std::string> deviceID;
  std::string sessionID;
  std::int64_t lastRequestSequence = 0;
  // Cooldowns: the continuous clock at the last accepted start; nothing before the first.
  std::optional<std::chrono::nanoseconds> lastFile;
  std::optional<std::chrono::nanoseconds> lastImage;
  bool imageInFlight = false;
  // Received bytes not yet cut into lines.
  LineFramer buffer;
  // A big line of this phone is being parsed off the host queue: its later lines wait for it.
  bool lineInParse = false;
  // The phone's stream ended (closed or failed) while lines were still due: the session ends
  // after them.
  bool streamEnded = false;
  int failedPairAttempts = 0;
  PeerOrigin origin = PeerOrigin::local;
  std::optional<std::chrono::nanoseconds> lastWakeRelay;
  std::set<std::string> notifySources;
  bool notifyImportantOnly = false;
  // Arrived through the P2P bridge listener.
  bool bridged = false;
  // What its unauthenticated slot counts against (admissionSource); empty for the bridge, whose
  // links the P2P route limits.
  std::string admissionSource;
  int authFailures = 0;
  // The pending code-pairing request of this connection; its "requestID" names the prompt.
  std::optional<nlohmann::json> pairingRequest;
  // The exchange of the approved request, until a proof takes it: one proof per approval.
  std::unique_ptr<CodePairingServer> codePairing;
  // The "requestID" of the pending request; nothing without one.
  std::optional<std::string> pairingRequestID() const;

  // Screen stream state.
  bool screenWatching = false;
  std::int64_t lastAckedSequence = 0;
  bool acknowledgeFrames = false;
  bool videoStream = false;
  bool waitingForKeyFrame = true;
  // Send times (uptime) of unacknowledged frames by sequence.
  std::map<std::int64_t, std::chrono::nanoseconds> sentAt;
  double smoothedRTT = 0;  // milliseconds
  std::int64_t videoDropped = 0;
  bool wantsDetail = false;
  bool audioEnabled = false;
  std::int64_t audioSequence = 0;
  bool supportsHEVC = false;
  int maxFps = 60;
  std::int64_t framesThisSecond = 0;
  std::int64_t bytesThisSecond = 0;
  std::int64_t frameSequence = 0;
  std::int64_t lastAppliedCursorSequence = 0;
};

}  // namespace tovrane
