/*
 * Turns sealed offers from the relay into bridged WebRTC links, with one entry in sessions_ per
 * link. applySecrets subscribes to the devices' topics; an offer then passes through
 * handleMessage, which opens it and creates a peer, publishAnswer, which seals the reply, and
 * linkOpened, which attaches the bridge. Callbacks carry a weak reference and the session id
 * instead of a pointer to the session, so linkOpened, expireIfPending and removeSession do nothing
 * for a link that is already gone.
 */
#include "reach/p2p/relay_p2p_responder.h"

#include <set>

#include "base/uuid.h"
#include "reach/p2p/ntfy_relay.h"

namespace tovrane {

// The object must be owned by a shared_ptr: weak_from_this() would otherwise be empty and queued
// work would be dropped, and shared_from_this() in stop() would throw.
std::shared_ptr<RelayP2PResponder> RelayP2PResponder::make(Parts parts) {
  return std::make_shared<RelayP2PResponder>(std::move(parts));
}

P2PResponderFactory RelayP2PResponder::factory(TaskQueue& queue, StreamConnector& connector,
                                               WebRtcConnectionFactory webrtc) {
  // queue and connector are captured by reference and end up as references in Parts, so both must
  // outlive the factory and the responders it makes.
  return [&queue, &connector, webrtc](P2PResponderSetup setup) -> std::shared_ptr<P2PResponder> {
    // The relay copies setup.log here, before the same function is moved into Parts below; the
    // other way round, the relay could be left without a log.
    auto relay = std::make_shared<NtfyRelay>(
        NtfyRelay::Options{.base = setup.relayBaseURL, .log = setup.log});
    return make(Parts{.relay = std::move(relay),
                      .iceServers = std::move(setup.iceServers),
                      .bridgePort = std::move(setup.bridgePort),
                      .log = std::move(setup.log),
                      .queue = queue,
                      .clock = SystemClock::shared(),
                      .webrtc = webrtc,
                      .connector = connector});
  };
}

RelayP2PResponder::RelayP2PResponder(Parts parts) : parts_(std::move(parts)) {}

RelayP2PResponder::~RelayP2PResponder() = default;

void RelayP2PResponder::onQueue(std::function<void(RelayP2PResponder&)> work) {
  // Queued work holds the responder weakly, so it does not prolong its life and is skipped once
  // the responder is gone.
  parts_.queue.post([weak = weak_from_this(), work = std::move(work)] {
    if (auto responder = weak.lock()) work(*responder);
  });
}

void RelayP2PResponder::update(std::vector<std::string> tokenHashes) {
  onQueue([tokenHashes = std::move(tokenHashes)](RelayP2PResponder& responder) {
    responder.applySecrets(tokenHashes);
  });
}

void RelayP2PResponder::stop() {
  // Strongly: the host drops its reference right after, and the links must still be ended here,
  // on the queue their connections belong to.
  parts_.queue.post([self = shared_from_this()] { self->stopOnQueue(); });
}

void RelayP2PResponder::log(const std::string& text) const {
  if (parts_.log) parts_.log(text);
}

void RelayP2PResponder::applySecrets(const std::vector<std::string>& tokenHashes) {
  std::vector<P2PSignal::Keys> derived;
  // The limit counts hashes, not derived keys: of 20 hashes the first 16 are tried, and one whose
  // derivation fails still uses up its place.
  for (std::size_t i = 0; i < tokenHashes.size() && i < kLongestDeviceList; ++i) {
    if (auto keys = P2PSignal::keys(tokenHashes[i])) derived.push_back(std::move(*keys));
  }
  log("listening for " + std::to_string(derived.size()) + " paired device(s)");
  keysByTopic_.clear();
  std::vector<std::string> topics;
  for (const auto& keys : derived) {
    // The earlier secret wins a shared topic.
    if (keysByTopic_.emplace(keys.topic, keys).second) topics.push_back(keys.topic);
  }
  // The old subscription ends before the new one starts. A message it had already queued still
  // reaches handleMessage, which drops it if its topic is no longer in keysByTopic_.
  subscription_.reset();
  if (topics.empty()) return;
  // Looking back a few seconds picks up offers published while no subscription was running. An
  // offer delivered twice this way is refused by seen_, which is kept across updates.
  const double since = parts_.clock.wallSecondsSince1970() - kSubscriptionLookBack;
  subscription_ =
      parts_.relay->subscribe(std::move(topics), since,
                              [weak = weak_from_this(), queue = &parts_.queue](
                                  const std::string& topic, const std::string& message) {
                                queue->post([weak, topic, message] {
                                  if (auto responder = weak.lock())
                                    responder->handleMessage(topic, message);
                                });
                              });
}

void RelayP2PResponder::handleMessage(const std::string& topic, const std::string& message) {
  const auto keys = keysByTopic_.find(topic);
  if (keys == keysByTopic_.end()) return;
  // Replay records are kept per topic; seen_[topic] creates an empty map for the first message. A
  // successful open also records the offer, so one turned away by the checks below cannot be
  // delivered again later.
  const auto offer = P2PSignal::open(message, P2PSignal::Kind::offer, keys->second,
                                     parts_.clock.wallSecondsSince1970(), seen_[topic]);
  if (!offer) return;
  log("offer received");
  const auto now = parts_.clock.continuous();
  const auto last = lastOffer_.find(topic);
  // The interval applies per topic and uses the continuous clock, so wall clock changes do not
  // matter. After an offer at 10 s, one at 12 s is dropped and leaves the stored time at 10 s, so
  // one at 14 s goes through.
  if (last != lastOffer_.end() && !hasElapsed(last->second, now, kOfferInterval)) return;
  lastOffer_[topic] = now;
  // The time was stored above, so an offer refused for lack of room also starts the interval.
  if (sessions_.size() >= kMostLiveSessions) return;
  auto peer = P2PPeer::make(parts_.webrtc, parts_.iceServers, kGatherTimeout, parts_.queue);
  if (!peer) return;
  const auto uuid = Uuid::random();
  if (!uuid) return;
  const std::string id = uuid->toString();
  // The entry goes in before the callbacks are set and the offer is accepted, so that the work
  // they queue can find it by id.
  sessions_[id] = Session{peer, nullptr};
  std::weak_ptr<RelayP2PResponder> weak = weak_from_this();
  peer->setOnClose([weak, queue = &parts_.queue, id](const std::string&) {
    queue->post([weak, id] {
      if (auto responder = weak.lock()) responder->removeSession(id);
    });
  });
  peer->setOnOpen([weak, queue = &parts_.queue, id] {
    queue->post([weak, id] {
      if (auto responder = weak.lock()) responder->linkOpened(id);
    });
  });
  // The answer is sealed and published back on the queue; the publish itself runs on a relay
  // thread.
  peer->acceptOffer(offer->sdp, [weak, queue = &parts_.queue, id, keys = keys->second,
                                 session = offer->session](P2PPeer::Answer answer) {
    // keys is a copy taken with the offer, so the answer is sealed for the right device even if
    // applySecrets has replaced keysByTopic_ meanwhile.
    queue->post([weak, id, keys, session, answer = std::move(answer)] {
      if (auto responder = weak.lock()) responder->publishAnswer(id, keys, session, answer);
    });
  });
  parts_.queue.postAfter(kOpenDeadline, [weak, id] {
    if (auto responder = weak.lock()) responder->expireIfPending(id);
  });
}

void RelayP2PResponder::publishAnswer(const std::string& id, const P2PSignal::Keys& keys,
                                      const std::string& offerSession,
                                      const P2PPeer::Answer& answer) {
  std::weak_ptr<RelayP2PResponder> weak = weak_from_this();
  // Logs the reason and drops the session at once, so a failed answer does not hold one of the few
  // places until the deadline.
  const auto fail = [this, id](const std::string& failure) {
    log("answer failed: " + failure);
    removeSession(id);
  };
  if (!answer.sdp) return fail(answer.failure);
  auto text = P2PSignal::seal(P2PSignal::Kind::answer, offerSession, *answer.sdp, keys,
                              parts_.clock.wallSecondsSince1970());
  if (!text) return fail("signaling");
  parts_.relay->publish(keys.topic, std::move(*text),
                        [weak, queue = &parts_.queue, id](std::optional<std::string> failure) {
                          // A published answer leaves the session waiting for its channel; a
                          // failed publish removes it, since the phone has nothing to connect to.
                          queue->post([weak, id, failure] {
                            auto responder = weak.lock();
                            if (!responder) return;
                            if (!failure) return responder->log("answer sent");
                            responder->log("answer failed: " + *failure);
                            responder->removeSession(id);
                          });
                        });
}

void RelayP2PResponder::linkOpened(const std::string& id) {
  const auto session = sessions_.find(id);
  // A session gets at most one bridge, so a repeated open event has no effect.
  if (session == sessions_.end() || session->second.bridge) return;
  const auto port = parts_.bridgePort ? parts_.bridgePort() : std::nullopt;
  if (!port || *port == 0) return;
  std::weak_ptr<RelayP2PResponder> weak = weak_from_this();
  auto bridge = std::make_shared<P2PBridge>(parts_.connector, *port, session->second.peer,
                                            [weak, queue = &parts_.queue, id] {
                                              queue->post([weak, id] {
                                                if (auto responder = weak.lock())
                                                  responder->removeSession(id);
                                              });
                                            });
  // Stored before start(), so that removeSession and stopOnQueue can end the bridge from its first
  // moment.
  session->second.bridge = bridge;
  log("link open");
  bridge->start();
}

void RelayP2PResponder::expireIfPending(const std::string& id) {
  const auto session = sessions_.find(id);
  if (session == sessions_.end() || session->second.bridge) return;
  // The channel may be open while linkOpened is still waiting on the queue; such a session is no
  // longer pending.
  if (session->second.peer->channelIsOpen()) return;
  removeSession(id);
}

void RelayP2PResponder::removeSession(const std::string& id) {
  const auto found = sessions_.find(id);
  if (found == sessions_.end()) return;
  // Taken out of the map before anything is closed, so a close event caused by the lines below
  // finds no entry and the closing is logged once.
  const Session session = std::move(found->second);
  sessions_.erase(found);
  if (session.bridge) session.bridge->end();
  session.peer->close();
  log("link closed");
}

void RelayP2PResponder::stopOnQueue() {
  // The subscription goes first, so that no new offers come in while the links are being ended.
  subscription_.reset();
  auto sessions = std::move(sessions_);
  sessions_.clear();
  for (auto& [id, session] : sessions) {
    if (session.bridge) session.bridge->end();
    session.peer->close();
  }
}

}  // namespace tovrane
