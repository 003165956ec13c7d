#include "host/peer_sessions.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "base/task_queue.h"
#include "host/admission_source.h"
#include "host/host_commands.h"
#include "host/protocol/inbound_json_parser.h"
#include "host/remote_host.h"
#include "l10n/status_texts.h"
#include "stream/screen_streamer.h"
#include "trust/device_registry.h"

namespace tovrane {

namespace {

using std::chrono::nanoseconds;

static_assert(LineFramer::kReadableAfterLine >= InboundJsonParser::kReadAhead,
              "the gate parses a framed line where it is");

// The expiry task wakes at least this often, so that a session ends soon after the system
// wakes from sleep: the queue's timers pause during sleep, the session clock does not.
constexpr std::chrono::seconds kExpiryRecheck{60};

std::size_t bufferCap(const Peer& peer) {
  return peer.deviceID ? RemoteHost::kAuthenticatedBufferCap
                       : RemoteHost::kUnauthenticatedBufferCap;
}

nanoseconds toNanoseconds(double seconds) {
  return std::chrono::duration_cast<nanoseconds>(std::chrono::duration<double>(seconds));
}

}  // namespace

template <class Action>
auto PeerSessions::whileAlive(const PeerPointer& peer, Action action) {
  return [w = host_.weak(), p = std::weak_ptr<Peer>(peer),
          action = std::move(action)](auto&&... arguments) mutable {
    auto host = w.lock();
    auto held = p.lock();
    if (host && held) action(*host, held, std::forward<decltype(arguments)>(arguments)...);
  };
}

PeerSessions::PeerSessions(RemoteHost& host)
    : host_(host),
      deadlines_(host.env_.hostQueue, host.env_.clock),
      spares_(SpareBlocks::create(host.env_.utilityQueue, host.env_.clock)),
      bigLineParser_(std::make_shared<InboundJsonParser>(spares_)) {}

PeerSessions::PeerPointer PeerSessions::peerFor(const Connection& connection) const {
  const auto entry = peers_.find(&connection);
  return entry == peers_.end() ? nullptr : entry->second;
}

PeerSessions::PeerPointer PeerSessions::currentPeerWithInputID(const Uuid& inputID) const {
  for (const auto& [connection, peer] : peers_) {
    if (peer->inputID == inputID) return host_.isPeerCurrent(*peer) ? peer : nullptr;
  }
  return nullptr;
}

bool PeerSessions::anyWatchingScreen() const {
  return std::any_of(peers_.begin(), peers_.end(),
                     [](const auto& entry) { return entry.second->screenWatching; });
}

// ---------------------------------------------------------------------------------------------
// Admission

void PeerSessions::accept(std::shared_ptr<Connection> connection, bool bridged) {
  const auto& identity = host_.identity_;
  const WallTime now = host_.env_.clock.wallNow();
  if (!host_.serving_ || !identity || identity->validUntil() <= now) {
    return connection->cancel();
  }
  PeerOrigin origin = PeerOrigin::internet;
  std::string source;
  if (bridged) {
    if (!host_.p2pActive()) return connection->cancel();
  } else {
    // An endpoint that cannot be read belongs to a socket that is already gone; counting it as
    // local would admit a connection nobody can place.
    const auto endpoint = connection->remoteEndpoint();
    const auto found = peerOrigin(endpoint);
    if (!found) return connection->cancel();
    origin = *found;
    if (origin == PeerOrigin::internet && !host_.directAccessSwitch_) return connection->cancel();
    source = admissionSource(endpoint->host);
    if (unauthenticatedFrom(source) >= RemoteHost::kMaxUnauthenticatedPerSource) {
      return connection->cancel();
    }
  }
  if (origin == PeerOrigin::internet) {
    if (!host_.remoteAccessSwitch_) return connection->cancel();
    const auto unauthenticated = std::count_if(peers_.begin(), peers_.end(), [](const auto& entry) {
      return entry.second->origin == PeerOrigin::internet && !entry.second->deviceID;
    });
    if (static_cast<std::size_t>(unauthenticated) >= RemoteHost::kMaxUnauthenticatedInternetPeers) {
      return connection->cancel();
    }
  }
  // Without random bytes there is no identity of its own for the pointer lease; sharing the nil
  // UUID would let phones take each other's lease. Refused like a failed session id.
  const auto inputID = Uuid::random(host_.env_.random);
  if (!inputID) return connection->cancel();
  if (peers_.size() >= RemoteHost::kMaxPeers) {
    // Silent connections must not lock every phone out: the new one takes the place of a peer
    // that has had its time to say something, if there is one.
    const PeerPointer evicted = evictionCandidate();
    if (!evicted) return connection->cancel();
    drop(evicted);
  }

  auto peer = std::make_shared<Peer>(connection, *inputID, host_.env_.clock.continuous(),
                                     host_.env_.clock.uptimeSeconds());
  peer->origin = origin;
  peer->bridged = bridged;
  peer->admissionSource = std::move(source);
  peer->buffer = LineFramer(spares_);
  peers_[connection.get()] = peer;
  refreshConnectedDevices();

  connection->start(whileAlive(peer, [](RemoteHost& host, const PeerPointer& held,
                                        Connection::State state, const std::string& error) {
    host.sessions_.connectionStateChanged(state, error, held);
  }));
  armReceive(peer);

  const double remaining = std::chrono::duration<double>(identity->validUntil() - now).count();
  startExpiryTask(peer, std::min(std::max(remaining, 0.0), host_.sessionLifetime_));

  const double deadline = origin == PeerOrigin::internet ? RemoteHost::kInternetHandshakeDeadline
                                                         : RemoteHost::kHandshakeDeadline;
  peer->handshakeDeadline = deadlines_.add(
      toNanoseconds(deadline), whileAlive(peer, [](RemoteHost& host, const PeerPointer& held) {
        host.sessions_.handshakeTimedOut(held);
      }));
}

namespace {

bool isEvictable(const Peer& peer) { return !peer.deviceID && !peer.pairingRequest; }

}  // namespace

std::size_t PeerSessions::unauthenticatedFrom(const std::string& source) const {
  return static_cast<std::size_t>(std::count_if(peers_.begin(), peers_.end(), [&](const auto& e) {
    return !e.second->deviceID && !e.second->bridged && e.second->admissionSource == source;
  }));
}

PeerSessions::PeerPointer PeerSessions::evictionCandidate() const {
  // Per source: how many evictable peers it holds, and its oldest.
  std::map<std::string_view, std::pair<std::size_t, PeerPointer>> sources;
  for (const auto& [connection, peer] : peers_) {
    if (!isEvictable(*peer) || peer->bridged) continue;
    auto& [count, oldest] = sources[peer->admissionSource];
    ++count;
    if (!oldest || peer->created < oldest->created) oldest = peer;
  }
  const std::pair<std::size_t, PeerPointer>* busiest = nullptr;
  for (const auto& entry : sources) {
    const auto& candidate = entry.second;
    if (!busiest || candidate.first > busiest->first ||
        (candidate.first == busiest->first &&
         candidate.second->created < busiest->second->created)) {
      busiest = &candidate;
    }
  }
  if (busiest && busiest->first > 1) return busiest->second;

  const nanoseconds now = host_.env_.clock.continuous();
  PeerPointer oldest;
  for (const auto& [connection, peer] : peers_) {
    if (!isEvictable(*peer)) continue;
    if (now - peer->created <= RemoteHost::kEvictableAfter) continue;
    if (!oldest || peer->created < oldest->created) oldest = peer;
  }
  return oldest;
}

void PeerSessions::connectionStateChanged(Connection::State state, const std::string& error,
                                          const PeerPointer& peer) {
  if (state != Connection::State::failed && state != Connection::State::cancelled) return;
  if (state == Connection::State::failed && error == Connection::kTooSlowError &&
      peerFor(*peer->connection) == peer) {
    host_.eventLog_.record("Phone closed: it stopped reading what was sent", nanoseconds::zero());
  }
  // The lines that arrived before the end are still the phone's.
  if (peer->lineInParse) {
    peer->streamEnded = true;
    return;
  }
  remove(peer);
}

void PeerSessions::handshakeTimedOut(const PeerPointer& peer) {
  if (peer->deviceID) return;
  drop(peer);
}

// ---------------------------------------------------------------------------------------------
// Reading lines

void PeerSessions::armReceive(const PeerPointer& peer) {
  peer->connection->receiveStream(
      RemoteHost::kMaxReceiveBytes, [w = host_.weak(), peer](std::string data, bool isComplete,
                                                             std::optional<std::string> error) {
        auto host = w.lock();
        return host && host->sessions_.receive(peer, std::move(data), isComplete, error);
      });
}

bool PeerSessions::receive(const PeerPointer& peer, std::string data, bool isComplete,
                           const std::optional<std::string>& error) {
  // Reads that were on their way when the peer went are not its lines any more.
  if (peerFor(*peer->connection) != peer) return false;
  peer->buffer.appendBlock(std::move(data));
  if (isComplete || error) peer->streamEnded = true;
  // The cap of the peer's state before these bytes' lines; a "hello" among them raises it from
  // the next receive on.
  const std::size_t cap = bufferCap(*peer);
  if (!handleLines(peer) || peerFor(*peer->connection) != peer) return false;
  // Only the line still arriving counts, so how TCP split the bytes changes nothing.
  if (peer->buffer.partialLineSize() > cap) {
    drop(peer);
    return false;
  }
  return true;
}

bool PeerSessions::handleLines(const PeerPointer& peer) {
  if (peerFor(*peer->connection) != peer) return false;
  while (!peer->lineInParse) {
    const auto line = peer->buffer.nextLine();
    if (!line) break;
    if (line->size() < RemoteHost::kParsedOffQueueBytes) {
      host_.handleMessage(*line, peer, LineFramer::kReadableAfterLine);
    } else {
      peer->lineInParse = parseOffQueue(peer->buffer.detachLine(), peer);
    }
  }
  if (peer->lineInParse) return true;
  peer->buffer.settle();
  // A whole receive without a line's end is the start of a big line (a file, a large text): its
  // room up to the cap is set aside now rather than copied at each doubling.
  if (peer->buffer.size() >= RemoteHost::kMaxReceiveBytes) {
    peer->buffer.expectLine(bufferCap(*peer));
  }
  if (peer->streamEnded) {
    drop(peer);
    return false;
  }
  return true;
}

bool PeerSessions::parseOffQueue(LineFramer::DetachedLine line, const PeerPointer& peer) {
  if (!host_.gate_->mayParse(peer)) return false;
  auto parsed = whileAlive(
      peer, [](RemoteHost& host, const PeerPointer& held, std::optional<InboundMessage> message) {
        held->lineInParse = false;
        host.handleParsedMessage(std::move(message), held);
        host.sessions_.handleLines(held);
      });
  host_.env_.parseQueue.post([parsed, parser = bigLineParser_, &hostQueue = host_.env_.hostQueue,
                              spares = std::weak_ptr<SpareBlocks>(spares_),
                              line = std::move(line)]() mutable {
    auto message = parser->parse(line.line(), LineFramer::kReadableAfterLine);
    if (auto kept = spares.lock()) kept->give(std::move(line.block));
    hostQueue.post(
        [parsed, message = std::move(message)]() mutable { parsed(std::move(message)); });
  });
  return true;
}

// ---------------------------------------------------------------------------------------------
// Expiry

bool PeerSessions::isActive(const Peer& peer) const {
  const auto entry = peers_.find(peer.connection.get());
  if (entry == peers_.end() || entry->second.get() != &peer) return false;
  if (peer.expiring) return false;
  const auto& clock = host_.env_.clock;
  if (clock.continuous() - peer.created >= toNanoseconds(host_.sessionLifetime_)) return false;
  return host_.identity_ && host_.identity_->validUntil() > clock.wallNow();
}

void PeerSessions::startExpiryTask(const PeerPointer& peer, double delaySeconds) {
  waitForExpiry(peer, host_.env_.clock.continuous() + toNanoseconds(delaySeconds),
                host_.identity_->validUntil());
}

void PeerSessions::waitForExpiry(const PeerPointer& peer, nanoseconds deadline,
                                 WallTime certificateEnd) {
  const nanoseconds remaining = deadline - host_.env_.clock.continuous();
  if (remaining > nanoseconds::zero()) {
    peer->expiryCheck = deadlines_.add(
        std::min<nanoseconds>(remaining, kExpiryRecheck),
        whileAlive(peer, [deadline, certificateEnd](RemoteHost& host, const PeerPointer& held) {
          host.sessions_.waitForExpiry(held, deadline, certificateEnd);
        }));
    return;
  }
  expire(peer, certificateEnd <= host_.env_.clock.wallNow());
}

void PeerSessions::expire(const PeerPointer& peer, bool certificateExpired) {
  const auto entry = peers_.find(peer->connection.get());
  if (entry == peers_.end() || entry->second != peer || peer->expiring) return;
  peer->expiring = true;
  std::string type = "sessionExpired";
  if (certificateExpired) {
    type = "certificateExpired";
    if (host_.listener_) {
      host_.listener_->cancel();
      host_.reportListenerStop("the certificate expired");
    }
    host_.postMain([](RemoteHost& host) {
      host.showStatusError(std::string(status_text::kStartupErrorPrefix) +
                           std::string(status_text::kCertificateExpiredReason));
    });
  }
  remove(peer);
  host_.send({{"type", type}}, *peer, true);
  // A phone that does not read its last line cannot hold the connection open.
  host_.env_.hostQueue.postAfter(RemoteHost::kExpiryHardCancel,
                                 [connection = peer->connection] { connection->cancel(); });
}

// ---------------------------------------------------------------------------------------------
// Teardown

void PeerSessions::drop(const PeerPointer& peer) {
  peer->connection->cancel();
  remove(peer);
}

void PeerSessions::remove(const PeerPointer& peer) {
  deadlines_.cancel(peer->handshakeDeadline);
  deadlines_.cancel(peer->expiryCheck);
  if (const auto entry = peers_.find(peer->connection.get());
      entry != peers_.end() && entry->second == peer) {
    peers_.erase(entry);
  }
  host_.eventLog_.record("Phone disconnected", nanoseconds::zero());
  const std::optional<std::string> requestID = peer->pairingRequestID();
  if (host_.commands_) host_.commands_->forgetMovement(peer->inputID);
  // Input state exists only for phones that authenticated, and a prompt only with a request: a
  // connection that had neither leaves nothing on the main queue.
  if (peer->deviceID || requestID) {
    host_.postMain([requestID, inputID = peer->inputID](RemoteHost& host) {
      host.releasePeerInput(requestID, inputID);
    });
  }
  refreshConnectedDevices();
  // The stream's demand counts watchers only; it changed when a watcher left.
  if (peer->screenWatching) host_.updateStreamDemand();
  if (!anyWatchingScreen()) host_.env_.screenStreamer.stop();
}

void PeerSessions::readBigLinesWhole(const Peer& peer) {
  peer.connection->holdPartialLines(bufferCap(peer), spares_);
}

void PeerSessions::cancelAll() {
  for (const auto& [connection, peer] : peers_) peer->connection->cancel();
}

void PeerSessions::refreshConnectedDevices() {
  std::set<std::string> ids;
  ConnectedDevices now;
  for (const auto& [connection, peer] : peers_) {
    if (peer->deviceID) {
      ids.insert(*peer->deviceID);
    } else {
      ++now.pending;
    }
  }
  if (host_.registry_ && !ids.empty()) {
    for (const auto& device : host_.registry_->devices()) {
      if (ids.erase(device.id) > 0) now.names.push_back(device.name);
    }
  }
  std::sort(now.names.begin(), now.names.end());
  // Every post wakes the interface; a connection that comes and goes unauthenticated changes
  // only the count.
  if (now == published_) return;
  published_ = now;
  host_.postMain([now = std::move(now)](RemoteHost& host) {
    host.publish([&](HostPublishedState& state) {
      state.connectedDeviceNames = now.names;
      state.pendingPairingCount = now.pending;
    });
  });
}

}  // namespace tovrane
