#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/service_browser.h"
#include "platform/stream_connector.h"
#include "trust/nearby_browse_results.h"
#include "trust/nearby_phone.h"

namespace tovrane {

class MainQueue;
class TaskQueue;

// What the panel shows of the nearby search. Changed on the main queue only.
struct NearbyDiscoveryState {
  std::vector<NearbyPhone> phones;  // the current search's phones, sorted by name
  bool searching = false;
  // Empty, or the last outcome of a search or invitation: one of the texts in nearby_texts.h.
  std::string message;

  bool operator==(const NearbyDiscoveryState&) const = default;
};

// Lets the user start pairing from the computer: searches the local network for phones that
// announce the phone app's service, and sends a chosen phone one JSON line over plain TCP that
// invites it to pair with this computer's service. The phone carries on from there; nothing is
// read back.
//
// Threads: browsing, resolving, connections and timers run on `queue`, a serial queue of the
// discovery's own (the browser and connector must post their callbacks to it); published state
// changes on the main queue. Browse callbacks and the search time-out hold the object weakly;
// the pending work of an invitation (send completion, close, time-out) holds it until it ran.
// The browser and connector are used from work queued on `queue`: stop that queue before they go.
class NearbyDiscovery : public std::enable_shared_from_this<NearbyDiscovery> {
 public:
  static constexpr std::string_view kServiceType = "_tovrane-ios._tcp";
  static constexpr std::string_view kDomain = "local.";
  // The application names the discovery queue with its identifier prefix followed by this.
  static constexpr std::string_view kQueueLabelSuffix = ".tovrane.discovery";
  static constexpr std::chrono::seconds kSearchDuration{30};
  static constexpr std::chrono::seconds kConnectTimeout{5};
  static constexpr std::chrono::seconds kCloseDelay{1};
  static constexpr std::size_t kMaxOpenInvitations = 8;

  static std::shared_ptr<NearbyDiscovery> create(MainQueue& mainQueue, TaskQueue& queue,
                                                 ServiceBrowser& browser,
                                                 StreamConnector& connector);
  // Stops the search and closes every invitation connection.
  ~NearbyDiscovery();
  NearbyDiscovery(const NearbyDiscovery&) = delete;
  NearbyDiscovery& operator=(const NearbyDiscovery&) = delete;

  // ---- Main queue ----

  const NearbyDiscoveryState& published() const { return published_; }
  // Called on the main queue after published state changed.
  void setOnPublishedChange(std::function<void()> observer);

  // ---- Any thread: both only queue the work ----

  // Starts a search of kSearchDuration, replacing a running one. The list and the message are
  // cleared when it starts.
  void startSearching();
  // Sends `phone` an invitation to pair with the service `serviceName`, giving this computer's
  // display `name`. Dropped silently when kMaxOpenInvitations connections are open, when the
  // phone has left the current results, or when the invitation would not fit in one line of
  // PairingInvitation::kMaxEncodedBytes.
  void invite(const NearbyPhone& phone, std::string serviceName, std::string name);

 private:
  // One invitation connection: resolving the phone's address, then connecting and sending.
  struct Invitation {
    std::string line;  // the JSON and its 0x0A
    std::unique_ptr<ServiceBrowser::Operation> resolve;
    std::unique_ptr<StreamConnection> connection;
    bool ready = false;  // the connection got ready in time
  };
  using InvitationID = std::uint64_t;

  NearbyDiscovery(MainQueue& mainQueue, TaskQueue& queue, ServiceBrowser& browser,
                  StreamConnector& connector);

  // ---- queue ----
  void startBrowser();
  void browseChanged(std::uint64_t generation, const BrowsedService& sighting, bool found);
  void browseFailed(std::uint64_t generation);
  void searchTimedOut(std::uint64_t generation);
  void sendInvitation(const NearbyPhone& phone, const std::string& serviceName,
                      const std::string& name);
  void invitationResolved(InvitationID id, const std::optional<SocketAddress>& address);
  void invitationReady(InvitationID id);
  void invitationSent(InvitationID id, bool sent);
  void invitationFailed(InvitationID id);
  void invitationTimedOut(InvitationID id);
  void closeInvitation(InvitationID id);

  // Queues a change of the published state on the main queue.
  void publish(std::function<void(NearbyDiscoveryState&)> change);

  MainQueue& mainQueue_;
  TaskQueue& queue_;
  ServiceBrowser& browser_;
  StreamConnector& connector_;

  // Main queue.
  NearbyDiscoveryState published_;
  std::function<void()> onPublishedChange_;

  // Queue.
  std::unique_ptr<ServiceBrowser::Operation> browse_;
  // Identifies the current browse: callbacks and the time-out of an older one compare it.
  std::uint64_t browseGeneration_ = 0;
  NearbyBrowseResults results_;
  std::map<InvitationID, Invitation> invitations_;
  InvitationID nextInvitationID_ = 0;
};

}  // namespace tovrane
