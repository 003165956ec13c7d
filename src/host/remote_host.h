#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "control/wake_on_lan_info.h"
#include "host/connection_info_message.h"
#include "host/display_snapshot.h"
#include "host/host_displays.h"
#include "host/host_published_state.h"
#include "host/host_reachability.h"
#include "host/message_gate.h"
#include "host/net/connection.h"
#include "host/net/listener.h"
#include "host/notices/host_event_log.h"
#include "host/pairing_failures.h"
#include "host/peer.h"
#include "host/peer_sessions.h"
#include "host/protocol/inbound_message.h"
#include "host/ready_message.h"
#include "host/remote_display.h"
#include "host/remote_host_environment.h"
#include "platform/display_source.h"
#include "reach/port_mapper.h"
#include "stream/screen_streamer.h"
#include "trust/host_identity.h"
#include "trust/pair_code.h"
#include "trust/secure_store.h"

namespace tovrane {

class DeviceRegistry;
class HostCommands;
class PointerCommands;
class PowerAssertion;
class RepeatingTimer;
class ScreenVideoPipeline;
struct RelayedNotification;

// The one object that serves phones: it owns the TLS listeners, the phone sessions, the host
// identity and device registry, the pair code and the reachability state, and publishes what the
// panel shows.
//
// Threads: published state and the settings setters live on the main queue; peers, listeners,
// identity, registry and every connection callback on the host queue. The host queue never reads
// main-queue state: the switches reach it as atomics set by their setters, the device list as a
// copy handed over by its setter, and desktop facts (XTEST, capture, displays) as snapshots that
// the main queue refreshes. Timers, observers and callbacks hold the host weakly.
class RemoteHost : public std::enable_shared_from_this<RemoteHost> {
 public:
  // Session limits and admission.
  static constexpr std::size_t kMaxPeers = 16;
  static constexpr std::size_t kMaxUnauthenticatedInternetPeers = 4;
  // Unauthenticated connections of one source address (an IPv6 /64) on the main listener, so that
  // one client reconnecting as fast as it is closed cannot take the slots phones need.
  static constexpr std::size_t kMaxUnauthenticatedPerSource = 4;
  static constexpr double kHandshakeDeadline = 120;
  static constexpr double kInternetHandshakeDeadline = 15;
  static constexpr double kMaxSessionLifetime = 28'800;
  // With every slot taken, a new connection replaces the oldest unauthenticated peer (not asking
  // to pair) of the source that holds the most such peers, whatever its age; when no source holds
  // more than one, the oldest that has been connected longer than this, so a phone in the middle
  // of its handshake keeps its place. Authenticated peers stay.
  static constexpr std::chrono::seconds kEvictableAfter{10};
  // Framing: one receive reads 1...kMaxReceiveBytes; the buffered bytes not yet cut into lines
  // may not exceed the cap of the peer's state.
  static constexpr std::size_t kMaxReceiveBytes = 32'768;
  static constexpr std::size_t kUnauthenticatedBufferCap = 65'536;
  static constexpr std::size_t kAuthenticatedBufferCap = 13'600'000;
  // Lines from this size on are parsed on the parse queue, so that one phone's big line does not
  // hold every other phone's lines for milliseconds.
  static constexpr std::size_t kParsedOffQueueBytes = 1 << 20;
  // After an expiry message the connection is cancelled at the latest this much later.
  static constexpr std::chrono::seconds kExpiryHardCancel{1};
  // Timers.
  static constexpr std::chrono::seconds kPairingInterval{120};
  static constexpr std::chrono::seconds kWakeInfoInterval{300};
  static constexpr std::chrono::seconds kDirectAccessInterval{1200};
  static constexpr std::chrono::seconds kVolumeInterval{2};
  static constexpr std::chrono::seconds kTailnetInterval{30};
  static constexpr std::chrono::milliseconds kAccessibilityFollowUpDelay{1500};
  // Input commands re-read the permission at most this often.
  static constexpr std::chrono::seconds kAccessibilityRecheck{2};
  // Bonjour.
  static constexpr std::string_view kServiceName = "MacBook Pro";
  static constexpr std::string_view kServiceType = "_zephyrcaster._tcp";
  static constexpr std::string_view kHostIDAccount = "host-id.v2";
  static constexpr std::string_view kIdleSleepReason = "Tovrane – távoli elérhetőség";
  // Settings keys.
  static constexpr std::string_view kRemoteAccessKey = "remoteAccessEnabled";
  static constexpr std::string_view kDirectAccessKey = "directAccessEnabled";
  static constexpr std::string_view kP2PKey = "p2pEnabled";
  static constexpr std::string_view kLaunchAtLoginKey = "launchAtLogin";

  using PeerPointer = std::shared_ptr<Peer>;

  // Builds the host on the main queue: reads the settings, makes the first pair code, starts the
  // timers and the display observer, and queues the start (identity, registry, listeners) on
  // the host queue. Never fails; start-up errors show in the status line.
  static std::shared_ptr<RemoteHost> create(RemoteHostEnvironment environment,
                                            RemoteHostOptions options = {});
  ~RemoteHost();
  RemoteHost(const RemoteHost&) = delete;
  RemoteHost& operator=(const RemoteHost&) = delete;

  // ---- Main queue ----

  const HostPublishedState& published() const { return published_; }
  // Called on the main queue after published state changed.
  void setOnPublishedChange(std::function<void()> observer);

  void setRemoteAccessEnabled(bool enabled);
  void setP2PEnabled(bool enabled);
  void setLaunchAtLogin(bool enabled);
  // Assigns the device list and hands a copy to the host queue for the P2P route.
  void setAuthorizedDevices(std::vector<AuthorizedDevice> devices);
  void setPairingPrompt(std::optional<CodePairingPrompt> prompt);
  // A new legacy pair code, shown and accepted from now on.
  void rotatePairCode();
  void requestTailnetRefresh();
  void showStatusError(std::string_view description);
  // Re-checks whether input may be injected and publishes the answer.
  void checkAccessibility();
  // Reads the desktop facts that the host queue works with: input and capture permissions and
  // the display list.
  void refreshDesktopFacts();
  // The relay's delivery: queues the fan-out on the host queue and returns at once.
  void deliverNotification(RelayedNotification notification);

  // ---- Any thread ----

  // Runs fn on the host queue, holding the host until it has run.
  void onQueue(std::function<void(RemoteHost&)> fn);
  void revokeDevice(std::string deviceID);
  // The user's decision about a code-pairing request, applied on the host queue. code is what
  // the user typed when the phone shows the code; none otherwise.
  void decidePairing(std::string requestID, bool approved, std::optional<std::string> code);
  // The reply path: notice attached, compact JSON, one 0x0A, on the peer's connection; the
  // connection is cancelled once the send completed when closeAfterSend is set. A message that
  // cannot be serialised is dropped.
  void send(const nlohmann::json& message, const Peer& peer, bool closeAfterSend = false) const;
  HostEventLog& eventLog() { return eventLog_; }

  // ---- Host queue ----

  // The first step of the program's quit: takes no new phone, cancels the listeners and every
  // connection, and asks for the port mapping to go. The owner then drains the queues and drops
  // the host last. Release does the same when it was not called. Idempotent.
  void stopServing();
  // The message gate's entry: every line a phone sends arrives here, in order.
  // `readableAfter`: bytes of the line's storage that follow it (see InboundJsonParser::parse).
  void handleMessage(std::string_view line, const PeerPointer& peer, std::size_t readableAfter = 0);
  // The same for a line the parse queue parsed, once the gate's checks before the parse passed.
  void handleParsedMessage(std::optional<InboundMessage> message, const PeerPointer& peer);
  // The session table's operations, for the command and gate code (see PeerSessions).
  bool isSessionActive(const Peer& peer) const { return sessions_.isActive(peer); }
  void expireSession(const PeerPointer& peer, bool certificateExpired) {
    sessions_.expire(peer, certificateExpired);
  }
  void removePeer(const PeerPointer& peer) { sessions_.remove(peer); }
  void dropPeer(const PeerPointer& peer) { sessions_.drop(peer); }
  void refreshConnectedDevices() { sessions_.refreshConnectedDevices(); }
  bool anyPeerWatchingScreen() const { return sessions_.anyWatchingScreen(); }
  // Sends the message to every phone whose device authenticated, whatever its session's age.
  void sendToAuthenticatedPeers(const nlohmann::json& message) const;
  nlohmann::json diagnosticsMessage() const;

  void applyP2PEnabled(bool enabled);
  // One "notify" message, with a new id and the current time, for every active session that
  // subscribed to its source, directly or after the cloud path (see fanOutNotification).
  void deliverNotificationOnQueue(const RelayedNotification& notification);

  // Router mapping, tailnet, P2P route and wake information, and the "connectionInfo" they make.
  HostReachability& reachability() { return reachability_; }
  const HostReachability& reachability() const { return reachability_; }
  HostDisplays& displays() { return displays_; }
  ScreenVideoPipeline& video() { return *video_; }

  // Host-queue state, for the parts that read it (and tests).
  const PeerSessions::Table& peers() const { return sessions_.peers(); }
  PeerPointer peerFor(const Connection& connection) const { return sessions_.peerFor(connection); }
  const std::optional<HostIdentity>& identity() const { return identity_; }
  const DeviceRegistry* registry() const { return registry_.get(); }
  const std::string& hostID() const { return hostID_; }
  const std::string& activePairCode() const { return pairCode_.code(); }
  // Failed pairing attempts recorded host-wide (those too old go at the next attempt).
  std::size_t pairingFailureCount() const { return pairingFailures_.count(); }
  // Makes code the legacy pair code, valid from now, and then shows it.
  void storePairCode(std::string code);
  bool p2pActive() const { return reachability_.p2pActive(); }
  std::optional<std::uint16_t> bridgePort() const;
  // The main listener's port once it is listening.
  std::optional<std::uint16_t> listeningPort() const;
  double sessionLifetime() const { return sessionLifetime_; }
  // The peer re-check of main-queue handlers: the session is active and authenticated.
  bool isPeerCurrent(const Peer& peer) const;
  // {"type":"hostPermissions",...} from the desktop snapshots; any thread.
  nlohmann::json hostPermissionsMessage() const;
  // Main queue: asks the desktop again whether the screen may be captured, for a phone whose
  // "screenStart" was refused (posted for that phone, so only while it is current).
  void requestScreenRecordingAccess();

 private:
  // The gate and the router are the two halves of handleMessage; they work on host state.
  friend class MessageGate;
  friend class CommandRouter;
  friend class InlineCommands;
  friend class ScreenCommands;
  friend class InputCommands;
  friend class PowerCommands;
  friend class MediaCommand;
  friend class AppCommands;
  friend class ClipboardCommands;
  friend class FileCommands;
  friend class PhotoCommands;
  friend class PointerCommands;
  friend class WindowCommands;
  friend class FocusCommands;
  friend class CodePairingCommands;
  friend class LegacyPairCommand;
  friend class HostReachability;
  friend class HostDisplays;
  friend class PeerSessions;
  friend class ScreenVideoPipeline;
  friend class ScreenAudioDelivery;
  friend class ScreenStillDelivery;

  RemoteHost(RemoteHostEnvironment environment, RemoteHostOptions options);
  void initialise();
  std::weak_ptr<RemoteHost> weak() { return weak_from_this(); }
  // Main-queue work holding the host weakly.
  void postMain(std::function<void(RemoteHost&)> fn);
  void postMainAfter(std::chrono::nanoseconds delay, std::function<void(RemoteHost&)> fn);
  void postHost(std::function<void(RemoteHost&)> fn);
  // Main-queue work for one phone: runs only when, checked synchronously on the host queue, the
  // phone's session is still current (not gone, revoked or expired in between).
  void postMainForPeer(const PeerPointer& peer,
                       std::function<void(RemoteHost&, const PeerPointer&)> fn);
  void publish(const std::function<void(HostPublishedState&)>& change);
  // What the gate admitted goes to the command router.
  void route(const std::optional<MessageGate::Admitted>& admitted, const PeerPointer& peer);

  // Start-up and listeners.
  void start();
  // The stored host id; a stored one that is not text is kept beside it and a new one made.
  std::string loadOrCreateHostID();
  // Host queue: a damaged store item the start replaced or could not use, on stderr, in the event
  // log and in the panel's store notices.
  void reportStoreProblem(const std::string& text);
  // The text with the secure store's folder left out of its paths: the event log keeps only the
  // first 120 bytes of a line, and the file names tell enough there.
  std::string withoutStoreFolder(std::string text) const;
  void startMainListener();
  void startBridgeListener();
  // Main queue: announces the port over Bonjour.
  void advertise(std::uint16_t port);
  // Main queue: the main listener's state in the status line and in the Bonjour announcement.
  void applyListenerState(Listener::State state, const std::string& error);
  // A main listener that stops serving says so on stderr and in the event log, with the reason.
  void reportListenerStop(const std::string& reason);
  void publishIdentityState(std::string fingerprint, std::vector<AuthorizedDevice> devices,
                            WallTime validUntil);
  void reportStartError(const std::string& description);

  // Sessions.
  // Authenticates the connection as the device ("hello" or a pairing) with a new session.
  void beginSession(Peer& peer, std::string deviceID, std::string sessionID);
  // This computer's name as phones see it; the service name when the system has none.
  std::string computerName() const;
  // What "ready" and "paired" tell the phone of this host and of the peer's session.
  ReadyFields readyFields(const Peer& peer) const;
  // Registers the phone in the device registry and authenticates the connection as it; returns
  // the new bearer token. Nothing, and nothing changed, when there is no registry, no random
  // bytes for the session or the registry cannot store the device.
  // A phone that gave no name is stored as "Device".
  std::optional<std::string> pairPeer(Peer& peer, const std::string& clientID,
                                      const std::optional<std::string>& name);
  // Main queue: what a departed phone held on the desktop (its pointer press, scroll remainder,
  // pairing prompt).
  void releasePeerInput(const std::optional<std::string>& requestID, const Uuid& inputID);
  // Main queue: takes the prompt down while it still shows this request.
  void withdrawPairingPrompt(const std::string& requestID);
  PeerPointer currentPeerWithInputID(const Uuid& inputID) const {
    return sessions_.currentPeerWithInputID(inputID);
  }
  // Main queue: re-reads whether input may be injected when the last check is 2 s old or more,
  // and returns the published answer.
  bool refreshAccessibilityIfStale();
  void updateStreamDemand();
  // The streamer's error path: forwards a capture failure to the watching phones while the
  // capture generation it belongs to is still current.
  void onCaptureError(const ScreenStreamer::LocalizedError& error, std::int64_t generation);

  void pollVolume();
  void updateIdleSleepAssertion();

  // A new display or capture: every watching phone waits for a key frame of the new picture.
  void resetVideoPipeline();

  RemoteHostEnvironment env_;

  // Constants.
  const RemoteHostOptions options_;
  const double sessionLifetime_;
  // Uptime at construction.
  const std::chrono::nanoseconds startedAt_;
  HostEventLog eventLog_;
  SecureStore secureStore_;

  // Main queue.
  HostPublishedState published_;
  // The displays for the pointer's hot path, read again after the desktop reports a change.
  DisplaySnapshot displaySnapshot_{env_.displays};
  std::function<void()> onPublishedChange_;
  std::unique_ptr<RepeatingTimer> pairingTimer_, wakeTimer_, directTimer_, audioTimer_,
      tailnetTimer_;
  // The continuous clock at the last read; nothing before the first.
  std::optional<std::chrono::nanoseconds> lastAccessibilityCheck_;
  std::unique_ptr<PowerAssertion> idleSleepAssertion_;

  // Handed from the main queue to the host queue.
  std::atomic<bool> remoteAccessSwitch_{false};
  std::atomic<bool> directAccessSwitch_{false};
  std::atomic<bool> p2pSwitch_{false};
  std::atomic<bool> accessibilitySnapshot_{false};
  std::atomic<bool> screenCaptureSnapshot_{false};
  // Read by the P2P responder's queue; -1 while the bridge listener has no port.
  std::atomic<int> bridgePort_{-1};

  // Host queue.
  // False once stopServing ran: connections are refused and the P2P route stays off.
  bool serving_ = true;
  std::unique_ptr<MessageGate> gate_;
  std::unique_ptr<HostCommands> commands_;
  std::unique_ptr<Listener> listener_;
  std::unique_ptr<Listener> bridgeListener_;
  PeerSessions sessions_{*this};
  std::optional<HostIdentity> identity_;
  std::unique_ptr<DeviceRegistry> registry_;
  std::string hostID_;
  PairCode pairCode_;
  PairingFailures pairingFailures_;
  // Continuous time of the last accepted code-pairing request.
  std::optional<std::chrono::nanoseconds> lastPairingRequest_;
  HostReachability reachability_{*this};
  HostDisplays displays_{*this};

  // Live video: demand, gate, still-screen re-encode and delivery.
  std::unique_ptr<ScreenVideoPipeline> video_;
};

}  // namespace tovrane
