/*
 * Runs the search for phones and the sending of invitations as short steps on one serial queue,
 * started by posted work, callbacks or timers. A search feeds sightings into the results and
 * publishes the phone list; an invitation resolves one of those sightings, connects, sends its
 * line and closes. Browse callbacks carry a generation and invitation callbacks an id, which tie
 * each step to the search or invitation it belongs to. The main queue never reads the results or
 * invitations: changes cross over as functions handed to publish().
 */
#include "trust/nearby_discovery.h"

#include <utility>

#include "base/task_queue.h"
#include "trust/nearby_texts.h"
#include "trust/pairing_invitation.h"

namespace tovrane {

std::shared_ptr<NearbyDiscovery> NearbyDiscovery::create(MainQueue& mainQueue, TaskQueue& queue,
                                                         ServiceBrowser& browser,
                                                         StreamConnector& connector) {
  // The constructor is private, so std::make_shared cannot call it. Shared ownership is required
  // because the steps use shared_from_this() and weak_from_this().
  return std::shared_ptr<NearbyDiscovery>(
      new NearbyDiscovery(mainQueue, queue, browser, connector));
}

NearbyDiscovery::NearbyDiscovery(MainQueue& mainQueue, TaskQueue& queue, ServiceBrowser& browser,
                                 StreamConnector& connector)
    : mainQueue_(mainQueue), queue_(queue), browser_(browser), connector_(connector) {}

NearbyDiscovery::~NearbyDiscovery() {
  // Ends the browse before the connections; the members' own destruction would go the other way
  // round.
  browse_.reset();
  invitations_.clear();
}

void NearbyDiscovery::setOnPublishedChange(std::function<void()> observer) {
  onPublishedChange_ = std::move(observer);
}

void NearbyDiscovery::startSearching() {
  queue_.post([self = shared_from_this()] { self->startBrowser(); });
}

void NearbyDiscovery::invite(const NearbyPhone& phone, std::string serviceName, std::string name) {
  queue_.post([self = shared_from_this(), phone, serviceName = std::move(serviceName),
               name = std::move(name)] { self->sendInvitation(phone, serviceName, name); });
}

void NearbyDiscovery::publish(std::function<void(NearbyDiscoveryState&)> change) {
  mainQueue_.post([weak = weak_from_this(), change = std::move(change)] {
    const auto self = weak.lock();
    if (!self) return;
    // The change works on a copy, so a result equal to the current state neither replaces it nor
    // calls the observer.
    NearbyDiscoveryState next = self->published_;
    change(next);
    if (next == self->published_) return;
    self->published_ = std::move(next);
    if (self->onPublishedChange_) self->onPublishedChange_();
  });
}

// ---- Search ----

void NearbyDiscovery::startBrowser() {
  // The old browse goes first and the generation moves on, so callbacks or a time-out of it that
  // are still queued no longer match. After a restart at 20 s, for example, the first 30 s timer
  // fires 10 s into the new search and does nothing.
  browse_.reset();
  results_.clear();
  const std::uint64_t generation = ++browseGeneration_;
  publish([](NearbyDiscoveryState& state) {
    state.searching = true;
    state.phones.clear();
    state.message.clear();
  });
  const std::weak_ptr<NearbyDiscovery> weak = weak_from_this();
  ServiceBrowser::BrowseHandlers handlers;
  handlers.found = [weak, generation](const BrowsedService& sighting) {
    if (const auto self = weak.lock()) self->browseChanged(generation, sighting, true);
  };
  handlers.removed = [weak, generation](const BrowsedService& sighting) {
    if (const auto self = weak.lock()) self->browseChanged(generation, sighting, false);
  };
  handlers.failed = [weak, generation](const std::string&) {
    if (const auto self = weak.lock()) self->browseFailed(generation);
  };
  browse_ = browser_.browse(std::string(kServiceType), std::string(kDomain), std::move(handlers));
  queue_.postAfter(kSearchDuration, [weak, generation] {
    if (const auto self = weak.lock()) self->searchTimedOut(generation);
  });
}

void NearbyDiscovery::browseChanged(std::uint64_t generation, const BrowsedService& sighting,
                                    bool found) {
  if (generation != browseGeneration_) return;
  const bool changed = found ? results_.add(sighting) : results_.remove(sighting);
  // A further sighting of a listed phone, say on a second interface, leaves the list as it is and
  // publishes nothing.
  if (!changed) return;
  // The list is built here and captured by value, because results_ belongs to this queue and may
  // change before the main queue runs the function.
  publish([phones = results_.phones()](NearbyDiscoveryState& state) { state.phones = phones; });
}

void NearbyDiscovery::browseFailed(std::uint64_t generation) {
  if (generation != browseGeneration_) return;
  // The failed browse stays current until its time-out cancels it.
  publish([](NearbyDiscoveryState& state) {
    state.message = nearby_text::kSearchFailed;
    state.searching = false;
  });
}

void NearbyDiscovery::searchTimedOut(std::uint64_t generation) {
  if (generation != browseGeneration_ || !browse_) return;
  browse_.reset();
  // The phones found stay listed.
  publish([](NearbyDiscoveryState& state) { state.searching = false; });
}

// ---- Invitations ----

void NearbyDiscovery::sendInvitation(const NearbyPhone& phone, const std::string& serviceName,
                                     const std::string& name) {
  // An invitation counts from the start of resolving until it is erased, so one waiting out its
  // closing delay still takes a place.
  if (invitations_.size() >= kMaxOpenInvitations) return;
  const auto sighting = results_.sighting(phone.id);
  if (!sighting) return;  // the phone left the results
  const auto json = PairingInvitation{.serviceName = serviceName, .name = name}.encode();
  // The limit leaves out the newline added below: 1023 bytes of JSON make a line of 1024.
  if (!json || json->size() > PairingInvitation::kMaxEncodedBytes) return;

  const InvitationID id = nextInvitationID_++;
  // The entry is in the map before resolving starts, so that the callback can find it by its id.
  Invitation& invitation = invitations_[id];
  invitation.line = *json + '\n';
  invitation.resolve = browser_.resolve(
      *sighting, [weak = weak_from_this(), id](const std::optional<SocketAddress>& address,
                                               const std::string&) {
        if (const auto self = weak.lock()) self->invitationResolved(id, address);
      });
  // One timer covers resolving and connecting together: 5 s from here, not 5 s for each.
  queue_.postAfter(kConnectTimeout,
                   [self = shared_from_this(), id] { self->invitationTimedOut(id); });
}

void NearbyDiscovery::invitationResolved(InvitationID id,
                                         const std::optional<SocketAddress>& address) {
  const auto found = invitations_.find(id);
  // The time-out may have erased the entry already, and then no connection must be opened.
  if (found == invitations_.end()) return;
  if (!address) {
    invitationFailed(id);
    return;
  }
  Invitation& invitation = found->second;
  invitation.resolve.reset();
  const std::weak_ptr<NearbyDiscovery> weak = weak_from_this();
  StreamConnector::Handlers handlers;
  handlers.ready = [weak, id] {
    if (const auto self = weak.lock()) self->invitationReady(id);
  };
  handlers.failed = [weak, id](const std::string&) {
    if (const auto self = weak.lock()) self->invitationFailed(id);
  };
  invitation.connection = connector_.connect(*address, std::move(handlers));
}

void NearbyDiscovery::invitationReady(InvitationID id) {
  const auto found = invitations_.find(id);
  if (found == invitations_.end()) return;
  Invitation& invitation = found->second;
  invitation.ready = true;
  // The completion holds the object strongly, unlike the handlers that led here, so the close is
  // still scheduled when its other owners have let go.
  invitation.connection->send(invitation.line, [self = shared_from_this(), id](bool sent) {
    self->invitationSent(id, sent);
  });
}

void NearbyDiscovery::invitationSent(InvitationID id, bool sent) {
  publish([sent](NearbyDiscoveryState& state) {
    state.message = sent ? nearby_text::kInvitationSent : nearby_text::kSearchFailed;
  });
  // Closing at once could discard bytes still queued for sending; a second lets them leave.
  queue_.postAfter(kCloseDelay, [self = shared_from_this(), id] { self->closeInvitation(id); });
}

void NearbyDiscovery::invitationFailed(InvitationID id) {
  publish([](NearbyDiscoveryState& state) { state.message = nearby_text::kSearchFailed; });
  closeInvitation(id);
}

void NearbyDiscovery::invitationTimedOut(InvitationID id) {
  const auto found = invitations_.find(id);
  // An invitation that already ended has reported its outcome; a late report here would
  // overwrite the message of a newer search or invitation.
  if (found == invitations_.end()) return;
  // Once the connection is ready, the outcome is left to the send completion; here the entry is
  // only closed.
  if (!found->second.ready) {
    publish([](NearbyDiscoveryState& state) { state.message = nearby_text::kSearchFailed; });
  }
  closeInvitation(id);
}

// Erasing the entry destroys its resolve operation and its connection. An id that is already gone
// erases nothing, so the closing delay and the time-out may both end the same invitation.
void NearbyDiscovery::closeInvitation(InvitationID id) { invitations_.erase(id); }

}  // namespace tovrane
