/*
 * Runs the computer's side of the phone connection, with its work split between two queues. The
 * main queue keeps the published state, the settings and the timers, while the host queue keeps
 * the identity, the device registry, the listeners and the sessions. create() builds the host and
 * sets up its switches and timers, then start() loads the identity and registry on the host queue
 * before it opens the listeners. A received line passes through gate_ and route() to commands_,
 * and answers leave through send(). postMain() and postHost() carry work across and drop it once
 * the host is gone.
 */
#include "host/remote_host.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "base/random.h"
#include "base/task_queue.h"
#include "base/utf8.h"
#include "control/wake_on_lan_interfaces.h"
#include "host/bonjour_txt.h"
#include "host/connection_info_message.h"
#include "host/display_list.h"
#include "host/fingerprint_display.h"
#include "host/host_permissions_message.h"
#include "host/message_gate.h"
#include "host/notices/host_diagnostics.h"
#include "host/notices/remote_notice.h"
#include "host/notify_fan_out.h"
#include "host/repeating_timer.h"
#include "host/screen_displays_message.h"
#include "host/screen_video_pipeline.h"
#include "l10n/app_language.h"
#include "l10n/status_texts.h"
#include "notify/cloud_notify.h"
#include "platform/computer_name.h"
#include "platform/desktop_access.h"
#include "platform/display_source.h"
#include "platform/login_item.h"
#include "platform/network_interfaces.h"
#include "platform/power.h"
#include "platform/secret_store.h"
#include "platform/service_advertiser.h"
#include "platform/settings.h"
#include "reach/address_class.h"
#include "reach/endpoint_text.h"
#include "reach/ip_address.h"
#include "reach/tailscale.h"
#include "stream/screen_streamer.h"
#include "stream/screen_video_encoder.h"
#include "trust/certificate_validity.h"
#include "trust/device_registry.h"
#include "trust/legacy_token_migration.h"

namespace tovrane {

namespace {

using std::chrono::nanoseconds;

// NaN and both infinities become the maximum, since std::clamp would let NaN through. Finite
// values are held to at least one second, so 0.2 becomes 1.
double clampedSessionLifetime(double seconds) {
  if (!std::isfinite(seconds)) return RemoteHost::kMaxSessionLifetime;
  return std::clamp(seconds, 1.0, RemoteHost::kMaxSessionLifetime);
}

// For a store's failure: its file and what is wrong with it; empty for any other error.
std::string storeFailureWhere(const std::exception& error) {
  if (const auto* store = dynamic_cast<const SecureStore::Failure*>(&error)) return store->where();
  if (const auto* list = dynamic_cast<const DeviceRegistry::FormatFailure*>(&error)) {
    return list->where();
  }
  return {};
}

// An error's description in the interface language; a store's failure names its file and what
// is wrong with it.
std::string describe(const std::exception& error, const Settings& settings) {
  if (const auto* certificate = dynamic_cast<const CertificateValidity::Failure*>(&error)) {
    return certificate->description(resolvedAppLanguage(settings));
  }
  const std::string where = storeFailureWhere(error);
  // The brackets appear only when there is a location to put in them.
  return where.empty() ? std::string(error.what()) : std::string(error.what()) + " (" + where + ")";
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction and teardown

std::shared_ptr<RemoteHost> RemoteHost::create(RemoteHostEnvironment environment,
                                               RemoteHostOptions options) {
  std::shared_ptr<RemoteHost> host(new RemoteHost(std::move(environment), std::move(options)));
  // This step calls shared_from_this(), which needs an owning shared_ptr, so it cannot be part of
  // the constructor.
  host->initialise();
  return host;
}

// The initialisers read env_ and options_, not the moved-from parameters, so those two members
// have to be declared before the ones that use them. gate_ and video_ receive a host that is still
// being built.
RemoteHost::RemoteHost(RemoteHostEnvironment environment, RemoteHostOptions options)
    : env_(std::move(environment)),
      options_(std::move(options)),
      sessionLifetime_(clampedSessionLifetime(options_.sessionLifetime)),
      startedAt_(env_.clock.uptime()),
      eventLog_(env_.clock),
      secureStore_(env_.secrets),
      gate_(std::make_unique<MessageGate>(*this)),
      pairCode_(env_.clock),
      video_(std::make_unique<ScreenVideoPipeline>(*this)) {
  // Without a factory commands_ stays null, which is why its users test it first.
  if (env_.commands) commands_ = env_.commands(*this);
}

void RemoteHost::initialise() {
  // Takes the first readings before services start, so permission messages and the display list
  // have real values from the beginning.
  refreshDesktopFacts();
  // The generation is read when the failure is reported: a start or stop after it makes the
  // report stale by the time the host queue sees it.
  env_.screenStreamer.setOnLocalizedError([w = weak(), &streamer = env_.screenStreamer](
                                              const ScreenStreamer::LocalizedError& error) {
    // For example, an error noted at generation 4 is dropped by onCaptureError() if the streamer
    // has reached generation 5 by then.
    const std::int64_t generation = streamer.state().generation;
    if (auto host = w.lock()) {
      host->postHost([error, generation](RemoteHost& h) { h.onCaptureError(error, generation); });
    }
  });

  // With services off, the three switches stay false and no pair code is made, whatever the
  // settings hold.
  bool remoteAccess = false, directAccess = false, p2p = false;
  std::string pairCode;
  if (options_.startServices) {
    remoteAccess = env_.settings.boolValue(kRemoteAccessKey, true);
    directAccess = env_.settings.boolValue(kDirectAccessKey, false);
    p2p = env_.settings.boolValue(kP2PKey, true);
    pairCode = PairCode::generate(env_.random).value_or("");
  }
  remoteAccessSwitch_ = remoteAccess;
  directAccessSwitch_ = directAccess;
  p2pSwitch_ = p2p;
  // Nothing runs on the host queue yet, so its pair code can be set from here. Without random
  // bytes there is no code, and every "pair" is answered as expired.
  if (!pairCode.empty()) pairCode_.store(pairCode);
  // One change covers all four fields, so an observer never sees the switches half set.
  publish([&](HostPublishedState& state) {
    state.remoteAccessEnabled = remoteAccess;
    state.directAccessEnabled = directAccess;
    state.p2pEnabled = p2p;
    state.pairCode = pairCode;
  });
  // A host without services ends its set-up here: no timers, no display observer and no listeners.
  if (!options_.startServices) return;

  // The host owns its timers, so a strong reference in a callback would form a cycle and the host
  // would never be destroyed. The same holds for the timers below.
  pairingTimer_ = std::make_unique<RepeatingTimer>(env_.mainQueue, kPairingInterval, [w = weak()] {
    if (auto host = w.lock()) host->rotatePairCode();
  });
  video_->configure();
  env_.displays.setChangeHandler([w = weak()] {
    if (auto host = w.lock()) {
      host->displaySnapshot_.invalidate();
      host->displays_.refreshSignature();
    }
  });
  postHost([](RemoteHost& host) { host.reachability_.refreshTailnet(); });

  if (options_.presentPairingUI) {
    updateIdleSleepAssertion();
    reachability_.refreshDirectAccess();
    env_.hostQueue.post([self = shared_from_this()] { self->reachability_.refreshP2P(); });
    reachability_.refreshWakeInfo();
    wakeTimer_ = std::make_unique<RepeatingTimer>(env_.mainQueue, kWakeInfoInterval, [w = weak()] {
      if (auto host = w.lock()) host->reachability_.refreshWakeInfo();
    });
    directTimer_ =
        std::make_unique<RepeatingTimer>(env_.mainQueue, kDirectAccessInterval, [w = weak()] {
          if (auto host = w.lock()) host->reachability_.refreshDirectAccess();
        });
  }

  // Unlike postHost(), this task owns the host, so start-up runs even if the creator lets go of
  // its reference in the meantime.
  env_.hostQueue.post([self = shared_from_this()] { self->start(); });

  if (options_.presentPairingUI) {
    audioTimer_ = std::make_unique<RepeatingTimer>(env_.mainQueue, kVolumeInterval, [w = weak()] {
      if (auto host = w.lock()) host->postHost([](RemoteHost& h) { h.pollVolume(); });
    });
    tailnetTimer_ =
        std::make_unique<RepeatingTimer>(env_.mainQueue, kTailnetInterval, [w = weak()] {
          if (auto host = w.lock()) host->requestTailnetRefresh();
        });
    // An entry the user switched off in the desktop's settings stays off; the setting follows.
    const bool switchedOff = env_.loginItem.status() == LoginItemStatus::switchedOffByUser;
    // For an entry the user switched off, this calls setLaunchAtLogin(false), which leaves the
    // entry alone and stores false. Otherwise the stored choice is applied again at each start,
    // and a setting never stored counts as on.
    setLaunchAtLogin(!switchedOff && env_.settings.boolValue(kLaunchAtLoginKey, true));
  }
}

// Weak references no longer lock at this point, so queued tasks and late callbacks do nothing.
// Serving ends first, while the members it needs still exist.
RemoteHost::~RemoteHost() {
  stopServing();
  directTimer_.reset();
  audioTimer_.reset();
  pairingTimer_.reset();
  idleSleepAssertion_.reset();
}

void RemoteHost::stopServing() {
  // A second call returns at once, so the destructor may follow an earlier explicit stop.
  if (!serving_) return;
  serving_ = false;
  reachability_.stop();
  if (bridgeListener_) bridgeListener_->cancel();
  // The task holds the mapper by reference and the port by value, but not the host, which may be
  // gone when the direct queue gets to it. The mapper therefore has to outlive the task.
  env_.directQueue.post([&mapper = env_.portMapper, port = options_.port] { mapper.unmap(port); });
  if (listener_) {
    listener_->cancel();
    reportListenerStop("the app is quitting");
    // applyListenerState() announces the service only on the default port, so there is nothing to
    // withdraw on another one.
    if (options_.port == RemoteHostOptions::kDefaultPort) env_.advertiser.withdraw();
  }
  // Sessions end with their host; this also frees the handlers their connections hold.
  sessions_.cancelAll();
}

// ---------------------------------------------------------------------------------------------
// Queue helpers and published state

void RemoteHost::postMain(std::function<void(RemoteHost&)> fn) {
  // A waiting task does not prolong the host's life, but once it runs, the lock keeps the host
  // alive until fn returns.
  env_.mainQueue.post([w = weak(), fn = std::move(fn)] {
    if (auto host = w.lock()) fn(*host);
  });
}

void RemoteHost::postMainAfter(nanoseconds delay, std::function<void(RemoteHost&)> fn) {
  env_.mainQueue.postAfter(delay, [w = weak(), fn = std::move(fn)] {
    if (auto host = w.lock()) fn(*host);
  });
}

void RemoteHost::postHost(std::function<void(RemoteHost&)> fn) {
  env_.hostQueue.post([w = weak(), fn = std::move(fn)] {
    if (auto host = w.lock()) fn(*host);
  });
}

// The phone's session may end while the task waits, so the peer is checked when the task runs, not
// when it is posted. That check blocks the main queue until the host queue has answered. Code on
// the host queue must therefore never wait for the main queue, or both would stand still.
void RemoteHost::postMainForPeer(const PeerPointer& peer,
                                 std::function<void(RemoteHost&, const PeerPointer&)> fn) {
  postMain([peer, fn = std::move(fn)](RemoteHost& host) {
    bool current = false;
    host.env_.hostQueue.runSync([&] { current = host.isPeerCurrent(*peer); });
    if (current) fn(host, peer);
  });
}

void RemoteHost::onQueue(std::function<void(RemoteHost&)> fn) {
  // Keeps the host alive until fn has run, where postHost() would drop the task. It needs a living
  // owner: called from the destructor, shared_from_this() would throw.
  env_.hostQueue.post([self = shared_from_this(), fn = std::move(fn)] { fn(*self); });
}

void RemoteHost::setOnPublishedChange(std::function<void()> observer) {
  onPublishedChange_ = std::move(observer);
}

// The change is made on a copy and compared, so setting a field to the value it already has does
// not wake the observer. The new state is stored before the observer is called, so the observer
// reads the new values.
void RemoteHost::publish(const std::function<void(HostPublishedState&)>& change) {
  HostPublishedState next = published_;
  change(next);
  if (next == published_) return;
  published_ = std::move(next);
  if (onPublishedChange_) onPublishedChange_();
}

// ---------------------------------------------------------------------------------------------
// Settings, timers and revocation (main queue unless noted)

void RemoteHost::rotatePairCode() {
  auto code = PairCode::generate(env_.random);
  // Without random bytes the current code stays rather than becoming guessable.
  if (!code) return;
  postHost(
      [code = std::move(*code)](RemoteHost& host) mutable { host.storePairCode(std::move(code)); });
}

// The second step of a rotation, on the host queue. The code is copied into pairCode_ because the
// task that publishes it still needs the text.
void RemoteHost::storePairCode(std::string code) {
  pairCode_.store(code);
  // Shown only once it is accepted.
  postMain([code = std::move(code)](RemoteHost& host) {
    host.publish([&](HostPublishedState& state) { state.pairCode = code; });
  });
}

void RemoteHost::setRemoteAccessEnabled(bool enabled) {
  // Called only on the change from on to off, and before the switch moves, so commands_ still
  // finds remote access on while it winds things up.
  if (published_.remoteAccessEnabled && !enabled && commands_) commands_->remoteAccessEnded();
  remoteAccessSwitch_ = enabled;
  publish([&](HostPublishedState& state) { state.remoteAccessEnabled = enabled; });
  env_.settings.setValue(kRemoteAccessKey, enabled);
  // Reads published_, so it has to follow the publish above; before it, the assertion would follow
  // the old value of the switch.
  updateIdleSleepAssertion();
  reachability_.refreshDirectAccess();
  postHost([](RemoteHost& host) { host.reachability_.refreshP2P(); });
}

void RemoteHost::setP2PEnabled(bool enabled) {
  p2pSwitch_ = enabled;
  publish([&](HostPublishedState& state) { state.p2pEnabled = enabled; });
  // A host without the pairing interface applies the switch for this run only and leaves the
  // stored choice as it was.
  if (options_.presentPairingUI) env_.settings.setValue(kP2PKey, enabled);
  postHost([enabled](RemoteHost& host) { host.applyP2PEnabled(enabled); });
}

// Runs on the host queue. Both directions refresh the peer-to-peer side, but only switching it off
// ends sessions, and only those that came in over the bridge; phones connected directly stay.
void RemoteHost::applyP2PEnabled(bool enabled) {
  reachability_.refreshP2P();
  if (enabled) return;
  // The peers are gathered first, so the walk over the peer map has ended before dropPeer() can
  // change that map.
  std::vector<PeerPointer> bridged;
  for (const auto& [connection, peer] : peers()) {
    if (peer->bridged) bridged.push_back(peer);
  }
  for (const auto& peer : bridged) {
    dropPeer(peer);
  }
}

void RemoteHost::updateIdleSleepAssertion() {
  // The wanted state is compared with what is held, so repeated calls with an unchanged switch
  // neither take a second assertion nor release one twice.
  if (published_.remoteAccessEnabled && !idleSleepAssertion_) {
    // Nothing is kept when it fails; the next change of the switch tries again.
    idleSleepAssertion_ = env_.power.preventIdleSleep(kIdleSleepReason);
  } else if (!published_.remoteAccessEnabled && idleSleepAssertion_) {
    idleSleepAssertion_.reset();
  }
}

void RemoteHost::setLaunchAtLogin(bool enabled) {
  LoginItem& item = env_.loginItem;
  std::error_code error;
  if (enabled) {
    if (item.status() != LoginItemStatus::enabled) {
      // An entry in some other state, such as waiting for approval, is removed before it is
      // registered afresh. The result of the removal is ignored because the registration's own
      // error and the status read afterwards decide what is shown.
      if (item.status() != LoginItemStatus::notRegistered) (void)item.unregisterItem();
      error = item.registerItem();
    }
    // The desktop has no settings pane to open for an approval; the message tells the user.
  } else if (item.status() != LoginItemStatus::notRegistered &&
             item.status() != LoginItemStatus::switchedOffByUser) {
    error = item.unregisterItem();
  }
  // Read again after the change: the published switch shows what the desktop reports, not what was
  // asked for. A registration may succeed and still await approval, in which case the switch shows
  // off.
  const LoginItemStatus status = item.status();
  const bool launchEnabled = status == LoginItemStatus::enabled;
  if (error) {
    publish([&](HostPublishedState& state) {
      state.launchAtLoginEnabled = launchEnabled;
      state.startupMessage = std::string(status_text::kLoginItemErrorPrefix) + error.message();
    });
    return;
  }
  // Reached only without an error, so a failed change leaves the stored choice alone and the next
  // start works from the earlier one.
  env_.settings.setValue(kLaunchAtLoginKey, enabled);
  std::string_view message = status_text::kStartManually;
  if (status == LoginItemStatus::requiresApproval) {
    message = status_text::kApproveLoginItem;
  } else if (launchEnabled) {
    message = status_text::kStartsAtLogin;
  }
  publish([&](HostPublishedState& state) {
    state.launchAtLoginEnabled = launchEnabled;
    state.startupMessage = std::string(message);
  });
}

void RemoteHost::setAuthorizedDevices(std::vector<AuthorizedDevice> devices) {
  // The list is copied here, which lets the task below move it to the host queue.
  publish([&](HostPublishedState& state) { state.authorizedDevices = devices; });
  postHost([devices = std::move(devices)](RemoteHost& host) mutable {
    host.reachability_.setResponderDevices(std::move(devices));
  });
}

void RemoteHost::setPairingPrompt(std::optional<CodePairingPrompt> prompt) {
  // publish() calls its change exactly once, so the prompt may be moved out of the capture.
  publish([&](HostPublishedState& state) { state.pairingPrompt = std::move(prompt); });
}

void RemoteHost::requestTailnetRefresh() {
  postHost([](RemoteHost& host) { host.reachability_.refreshTailnet(); });
}

void RemoteHost::showStatusError(std::string_view description) {
  publish([&](HostPublishedState& state) { state.status = std::string(description); });
}

void RemoteHost::decidePairing(std::string requestID, bool approved,
                               std::optional<std::string> code) {
  postHost([requestID = std::move(requestID), approved, code = std::move(code)](RemoteHost& host) {
    if (host.commands_) host.commands_->decidePairing(requestID, approved, code);
  });
}

// The registry comes first: if it cannot record the revocation, the sessions stay and the error is
// shown. After a success the device's connections are dropped, and then the main queue makes
// commands_ forget the device and publishes the devices that remain.
void RemoteHost::revokeDevice(std::string deviceID) {
  postHost([deviceID = std::move(deviceID)](RemoteHost& host) {
    std::vector<AuthorizedDevice> devices;
    // registry_ is null until start() has loaded it. Open sessions of the device are still dropped
    // then, and the published list becomes empty.
    if (host.registry_) {
      try {
        host.registry_->revoke(deviceID);
      } catch (const std::exception& error) {
        host.postMain([description = describe(error, host.env_.settings)](RemoteHost& h) {
          h.showStatusError(description);
        });
        return;
      }
      // Read after the revocation, so the list no longer needs filtering before it is published.
      devices = host.registry_->devices();
    }
    std::vector<PeerPointer> revoked;
    for (const auto& [connection, peer] : host.peers()) {
      if (peer->deviceID == deviceID) revoked.push_back(peer);
    }
    for (const auto& peer : revoked) {
      host.dropPeer(peer);
    }
    host.postMain([devices = std::move(devices), deviceID](RemoteHost& h) mutable {
      if (h.commands_) h.commands_->forgetDevice(deviceID);
      h.setAuthorizedDevices(std::move(devices));
    });
  });
}

void RemoteHost::pollVolume() {
  // An idle host does not touch the sound server.
  const bool anyAuthenticated =
      std::any_of(sessions_.peers().begin(), sessions_.peers().end(),
                  [](const auto& entry) { return entry.second->deviceID.has_value(); });
  if (!anyAuthenticated || !commands_) return;
  // The peers are examined on the host queue, but the volume is pushed from the main queue.
  postMain([](RemoteHost& host) { host.commands_->pushVolumeState(); });
}

void RemoteHost::sendToAuthenticatedPeers(const nlohmann::json& message) const {
  for (const auto& [connection, peer] : sessions_.peers()) {
    // A peer has a deviceID only after beginSession(), so connections that are still pairing or
    // have not said who they are receive nothing.
    if (peer->deviceID) send(message, *peer);
  }
}

void RemoteHost::checkAccessibility() {
  const bool trusted = env_.desktopAccess.accessibilityTrusted();
  accessibilitySnapshot_ = trusted;
  // Noted for every check, whoever asked for it, so refreshAccessibilityIfStale() measures from
  // the latest reading.
  lastAccessibilityCheck_ = env_.clock.continuous();
  publish([&](HostPublishedState& state) { state.accessibilityAllowed = trusted; });
}

bool RemoteHost::refreshAccessibilityIfStale() {
  // Repeated calls within kAccessibilityRecheck are answered from the published state without
  // asking the desktop again.
  if (hasElapsed(lastAccessibilityCheck_, env_.clock.continuous(), kAccessibilityRecheck)) {
    checkAccessibility();
  }
  return published_.accessibilityAllowed;
}

void RemoteHost::refreshDesktopFacts() {
  const bool trusted = env_.desktopAccess.accessibilityTrusted();
  const bool capture = env_.desktopAccess.screenCaptureAllowed();
  accessibilitySnapshot_ = trusted;
  screenCaptureSnapshot_ = capture;
  const auto displays = env_.displays.activeDisplays();
  displays_.note(displays);
  publish([&](HostPublishedState& state) {
    state.accessibilityAllowed = trusted;
    state.screenAllowed = capture;
  });
}

// ---------------------------------------------------------------------------------------------
// Start-up (host queue)

void RemoteHost::start() {
  // The order matters. Old tokens are migrated before the registry is built on the same store, and
  // both listeners dereference identity_, so it has to be loaded before they start. An exception
  // at one step skips the remaining ones and ends in the handler below, which logs the error and
  // shows it as the status.
  try {
    migrateLegacyTokens(secureStore_, env_.settings);
    std::vector<std::string> replaced;
    identity_ = HostIdentity::loadOrCreate(secureStore_, env_.clock, env_.random, &replaced);
    for (const auto& line : replaced) reportStoreProblem(line);
    registry_ = std::make_unique<DeviceRegistry>(secureStore_, env_.random, env_.clock,
                                                 options_.registryAccount);
    hostID_ = loadOrCreateHostID();
    // The values are copied into the task, so the main queue never touches identity_ or registry_,
    // which belong to the host queue.
    postMain([fingerprint = identity_->fingerprint(), devices = registry_->devices(),
              validUntil = identity_->validUntil()](RemoteHost& host) mutable {
      host.publishIdentityState(std::move(fingerprint), std::move(devices), validUntil);
      host.postMainAfter(kAccessibilityFollowUpDelay, [](RemoteHost& h) {
        if (!h.env_.desktopAccess.accessibilityTrusted()) h.checkAccessibility();
      });
    });
    startMainListener();
    startBridgeListener();
  } catch (const std::exception& error) {
    const std::string description = describe(error, env_.settings);
    std::fprintf(stderr, "tovrane: the host cannot start: %s\n", description.c_str());
    // The event log keeps 120 bytes of a line: the file and its fault come first.
    const std::string where = storeFailureWhere(error);
    // Events are passed on by diagnosticsMessage(), so the store's folder is cut from this line,
    // while the line on stderr keeps the full path.
    eventLog_.record(
        withoutStoreFolder("Cannot start: " +
                           (where.empty() ? description : where + " - " + error.what())),
        nanoseconds::zero());
    postMain([description](RemoteHost& host) { host.reportStartError(description); });
  }
}

// Takes the folder from the place of the host id item and shortens paths below it to their last
// part: with the folder /a/b, the text "/a/b/x is damaged" becomes "x is damaged". Paths elsewhere
// are left whole.
std::string RemoteHost::withoutStoreFolder(std::string text) const {
  const std::string folder =
      std::filesystem::path(secureStore_.backend().itemLocation(kHostIDAccount))
          .parent_path()
          .string();
  // With an empty folder the loop would look for a bare slash and strip every one from the text.
  if (folder.empty()) return text;
  for (auto at = text.find(folder + "/"); at != std::string::npos; at = text.find(folder + "/")) {
    text.erase(at, folder.size() + 1);
  }
  return text;
}

void RemoteHost::reportStoreProblem(const std::string& text) {
  std::fprintf(stderr, "tovrane: %s\n", text.c_str());
  eventLog_.record(withoutStoreFolder(text), nanoseconds::zero());
  // Notices are appended, so several problems found in one start-up are all kept. The published
  // text still has its full paths, unlike the event log's.
  postMain([text](RemoteHost& host) {
    host.publish([&](HostPublishedState& state) { state.storeNotices.push_back(text); });
  });
}

// Returns the stored id when it is valid UTF-8 and otherwise makes and stores a new one. The check
// matters because the id goes into JSON: dump() throws on ill-formed UTF-8, and send() would then
// drop every ready message.
std::string RemoteHost::loadOrCreateHostID() {
  const auto stored = secureStore_.load(kHostIDAccount);
  if (stored && utf8::isValid(*stored)) return *stored;
  if (stored) {
    // Kept, never overwritten: whoever looks into it can still see what was there.
    const std::string location = secureStore_.backend().itemLocation(kHostIDAccount);
    std::string keptAt;
    if (const auto status = secureStore_.backend().moveAside(kHostIDAccount, &keptAt);
        status != secret_status::kSuccess) {
      // If the old bytes cannot be moved away, start-up ends here, before the save below could
      // overwrite them.
      throw SecureStore::Failure(status, secureStore_.describeItem(kHostIDAccount));
    }
    reportStoreProblem("The host id in " + location + " is not text (" +
                       std::to_string(stored->size()) + " bytes); its bytes are kept in " + keptAt +
                       ". A new host id was made.");
  }
  const auto made = Uuid::random(env_.random);
  if (!made) throw SecureStore::Failure(secret_status::kIo);
  std::string id = made->toString();
  // Saved before it is returned, so an exception from the store keeps an id that was not stored
  // from being used.
  secureStore_.save(id, kHostIDAccount);
  return id;
}

void RemoteHost::startMainListener() {
  std::string error;
  auto listener = env_.listeners.makeListener(
      *identity_, ListenerOptions{.port = options_.port, .reuseAddress = true}, error);
  // Only the TLS context can fail here, and that means the identity cannot be used for TLS.
  if (!listener) throw SecureStore::Failure(secret_status::kDecode);
  // The callbacks hold the host weakly because the host owns the listener. The false passed to
  // accept() here, and the true in startBridgeListener(), tell sessions_ which listener a
  // connection came through.
  listener->start(
      [w = weak()](std::shared_ptr<Connection> connection) {
        if (auto host = w.lock()) host->sessions_.accept(std::move(connection), false);
      },
      [w = weak()](Listener::State state, const std::string& failure) {
        if (auto host = w.lock()) {
          // Announcing the service and showing the status belong to the main queue, so a state
          // change is carried there with its error text.
          host->postMain([state, failure](RemoteHost& h) { h.applyListenerState(state, failure); });
        }
      });
  listener_ = std::move(listener);
}

void RemoteHost::advertise(std::uint16_t port) {
  const std::string name = computerName();
  env_.advertiser.advertise(
      AdvertisedService{.name = std::string(kServiceName),
                        .type = std::string(kServiceType),
                        .port = port,
                        .txt = {{"name", bonjourNameTxtValue(name)}}},
      [w = weak()](const std::string& registered) {
        // The published name is the one the advertiser reports back, since Bonjour may rename a
        // service whose name is already taken on the network.
        if (auto host = w.lock()) {
          host->postMain([registered](RemoteHost& h) {
            h.publish([&](HostPublishedState& state) { state.bonjourName = registered; });
          });
        }
      });
}

void RemoteHost::startBridgeListener() {
  std::string error;
  // Reachable only from this computer. No port is chosen here; the one in use is read back from
  // the listener once it is ready.
  auto listener =
      env_.listeners.makeListener(*identity_, ListenerOptions{.loopbackOnly = true}, error);
  if (!listener) throw SecureStore::Failure(secret_status::kDecode);
  listener->start(
      [w = weak()](std::shared_ptr<Connection> connection) {
        if (auto host = w.lock()) host->sessions_.accept(std::move(connection), true);
      },
      [w = weak()](Listener::State state, const std::string&) {
        if (state != Listener::State::ready) return;
        if (auto host = w.lock()) {
          host->postHost([](RemoteHost& h) {
            // start() runs on the host queue too, so this task waits for it to finish. By then
            // bridgeListener_ is assigned, even if the listener became ready before its start()
            // call returned.
            const auto port = h.bridgeListener_ ? h.bridgeListener_->port() : std::nullopt;
            // -1 stands for no port, which bridgePort() turns into an empty result.
            h.bridgePort_ = port ? *port : -1;
          });
        }
      });
  bridgeListener_ = std::move(listener);
}

void RemoteHost::applyListenerState(Listener::State state, const std::string& error) {
  // Bonjour sends phones to the port, so it is announced only while the listener serves it.
  const bool announces = options_.port == RemoteHostOptions::kDefaultPort;
  if (state == Listener::State::ready) {
    if (announces) advertise(options_.port);
    showStatusError(status_text::kReachableOnLocalNetwork);
    return;
  }
  // Any state other than ready withdraws the announcement, but only a failure is also logged and
  // shown to the user.
  if (announces) env_.advertiser.withdraw();
  if (state == Listener::State::failed) {
    reportListenerStop(error);
    showStatusError(std::string(status_text::kNetworkErrorPrefix) + error);
  }
}

void RemoteHost::reportListenerStop(const std::string& reason) {
  const std::string text =
      "Listener on port " + std::to_string(options_.port) + " stopped: " + reason;
  std::fprintf(stderr, "tovrane: %s\n", text.c_str());
  eventLog_.record(text, std::chrono::nanoseconds::zero());
}

void RemoteHost::publishIdentityState(std::string fingerprint,
                                      std::vector<AuthorizedDevice> devices, WallTime validUntil) {
  // The fingerprint, the devices and the expiry are published separately, so the observer may be
  // called up to three times.
  publish([&](HostPublishedState& state) {
    state.certificateFingerprint = fingerprintForDisplay(fingerprint);
  });
  setAuthorizedDevices(std::move(devices));
  publish([&](HostPublishedState& state) { state.certificateExpiresAt = validUntil; });
}

void RemoteHost::reportStartError(const std::string& description) {
  showStatusError(std::string(status_text::kStartupErrorPrefix) + description);
}

std::optional<std::uint16_t> RemoteHost::listeningPort() const {
  return listener_ ? listener_->port() : std::nullopt;
}

std::optional<std::uint16_t> RemoteHost::bridgePort() const {
  // Read once into a local, so the test and the conversion use the same value even if the host
  // queue stores a new one in between.
  const int port = bridgePort_;
  if (port < 0) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

// ---------------------------------------------------------------------------------------------
// Admission and sessions (host queue)

void RemoteHost::handleMessage(std::string_view line, const PeerPointer& peer,
                               std::size_t readableAfter) {
  // readableAfter is the caller's promise about the memory behind the line and is passed on
  // unchanged. The line has to stay valid until the gate has finished with it.
  route(gate_->admit(line, peer, readableAfter), peer);
}

void RemoteHost::handleParsedMessage(std::optional<InboundMessage> message,
                                     const PeerPointer& peer) {
  route(gate_->admitParsed(std::move(message), peer), peer);
}

void RemoteHost::route(const std::optional<MessageGate::Admitted>& admitted,
                       const PeerPointer& peer) {
  // A message the gate did not admit goes no further, and neither does an admitted one on a host
  // without commands.
  if (!admitted || !commands_) return;
  // The gate has already decided whether this message belongs to pairing; such messages take their
  // own way into commands_, apart from those of ordinary sessions.
  if (admitted->pairing) {
    commands_->routePairing(admitted->message, peer);
  } else {
    commands_->route(admitted->message, peer);
  }
}

bool RemoteHost::isPeerCurrent(const Peer& peer) const {
  // Both parts are needed: a connection can be open without having authenticated, and a peer keeps
  // its deviceID for as long as someone holds the object, even after its session has ended.
  return isSessionActive(peer) && peer.deviceID.has_value();
}

nlohmann::json RemoteHost::hostPermissionsMessage() const {
  // The qualified name reaches the free function; without it the call would find this member,
  // which takes no arguments. The snapshots spare the desktop a query for each message.
  return tovrane::hostPermissionsMessage(accessibilitySnapshot_, screenCaptureSnapshot_);
}

void RemoteHost::requestScreenRecordingAccess() {
  // X11 has no permission prompt: asking means reading again whether the root window can be
  // captured, so a fixed setup is noticed.
  const bool allowed = env_.desktopAccess.screenCaptureAllowed();
  screenCaptureSnapshot_ = allowed;
  publish([&](HostPublishedState& state) { state.screenAllowed = allowed; });
}

void RemoteHost::onCaptureError(const ScreenStreamer::LocalizedError& error,
                                std::int64_t generation) {
  if (env_.screenStreamer.state().generation != generation) return;
  const nlohmann::json message = {{"type", "screenError"},
                                  {"message", error.message},
                                  {"messageCode", error.noticeCode},
                                  {"messageArguments", error.noticeArguments}};
  for (const auto& [connection, peer] : peers()) {
    // Only phones watching the screen hear of the failure; others have no picture to miss.
    if (peer->screenWatching) send(message, *peer);
  }
}

void RemoteHost::send(const nlohmann::json& message, const Peer& peer, bool closeAfterSend) const {
  std::string bytes;
  try {
    bytes = RemoteNotice::withNotice(message).dump();
  } catch (const nlohmann::json::exception&) {
    // dump() throws when a string is not valid UTF-8, and nothing is sent then. The exception
    // stops here, so callers need no handler of their own.
    return;
  }
  // Messages are separated by line feeds. dump() without an indent writes none itself and escapes
  // those inside strings, so this is the only one in the message.
  bytes.push_back('\n');
  if (!closeAfterSend) {
    peer.connection->send(std::move(bytes), nullptr);
    return;
  }
  // The connection is cancelled from the completion callback, because cancelling right after
  // send() could cut off bytes still waiting. The weak reference keeps a callback stored in the
  // connection from holding that same connection alive.
  peer.connection->send(std::move(bytes),
                        [connection = std::weak_ptr<Connection>(peer.connection)](bool) {
                          if (auto held = connection.lock()) held->cancel();
                        });
}

void RemoteHost::beginSession(Peer& peer, std::string deviceID, std::string sessionID) {
  // A code-pairing request left pending by a connection that authenticated another way could
  // never be decided (decisions skip authenticated phones) and would hold back every other
  // request for the whole session: it goes, with its prompt.
  if (peer.pairingRequest) {
    // The id is taken before the reset below clears the request. The prompt is withdrawn on the
    // main queue, which owns the published prompt.
    if (auto requestID = peer.pairingRequestID()) {
      postMain([requestID = std::move(*requestID)](RemoteHost& host) {
        host.withdrawPairingPrompt(requestID);
      });
    }
    peer.pairingRequest.reset();
    peer.codePairing.reset();
  }
  // From here on the peer counts as authenticated: isPeerCurrent(), pollVolume() and
  // sendToAuthenticatedPeers() all go by deviceID.
  peer.deviceID = std::move(deviceID);
  peer.sessionID = std::move(sessionID);
  // Request numbering begins anew with each session, so numbers from an earlier session on this
  // connection do not count against the new one.
  peer.lastRequestSequence = 0;
  sessions_.readBigLinesWhole(peer);
  refreshConnectedDevices();
}

std::optional<std::string> RemoteHost::pairPeer(Peer& peer, const std::string& clientID,
                                                const std::optional<std::string>& name) {
  if (!registry_) return std::nullopt;
  // Drawn before the device is authorised: if random bytes ran out afterwards, the registry would
  // hold a device whose phone never received its token.
  const auto session = Uuid::random(env_.random);
  if (!session) return std::nullopt;
  std::string token;
  try {
    token = registry_->authorize(clientID, name.value_or("Device"));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // Comes last, so on every failure above the peer keeps its earlier state and the caller gets no
  // token.
  beginSession(peer, clientID, session->toString());
  return token;
}

std::string RemoteHost::computerName() const {
  std::string name = env_.computerName.localizedName();
  return name.empty() ? std::string(kServiceName) : name;
}

ReadyFields RemoteHost::readyFields(const Peer& peer) const {
  // Built on the host queue, so it reads remoteAccessSwitch_ instead of published_, which belongs
  // to the main queue. The same fields serve both the ready and the paired message.
  return ReadyFields{.name = computerName(),
                     .mac = reachability_.primaryMACAddress(),
                     .hostID = hostID_,
                     .naturalScroll = naturalScrollingEnabled(),
                     .sessionID = peer.sessionID,
                     .remoteAccessEnabled = remoteAccessSwitch_,
                     .connection = reachability_.connectionInfoFields()};
}

// Belongs on the main queue, since withdrawing a prompt reads and changes published_. A peer
// without a pending request passes no requestID, and any prompt shown for another phone stays.
void RemoteHost::releasePeerInput(const std::optional<std::string>& requestID,
                                  const Uuid& inputID) {
  if (commands_) commands_->forgetPhone(inputID);
  if (requestID) withdrawPairingPrompt(*requestID);
}

void RemoteHost::withdrawPairingPrompt(const std::string& requestID) {
  // The ids are compared because a withdrawal may arrive late: if the prompt for request A has
  // given way to one for request B, withdrawing A must not close B.
  if (published_.pairingPrompt && published_.pairingPrompt->id == requestID) {
    setPairingPrompt(std::nullopt);
  }
}

void RemoteHost::updateStreamDemand() { video_->updateStreamDemand(); }

nlohmann::json RemoteHost::diagnosticsMessage() const {
  HostDiagnostics diagnostics;
  diagnostics.appVersion = env_.appVersion;
  diagnostics.build = env_.build;
  diagnostics.permissions = {.accessibility = accessibilitySnapshot_,
                             .screenRecording = screenCaptureSnapshot_};
  diagnostics.displayCount = displays_.count();
  // Whole seconds since the host was built, with the fraction dropped: 59.9 seconds are reported
  // as 59.
  diagnostics.uptimeSeconds =
      std::chrono::duration_cast<std::chrono::seconds>(env_.clock.uptime() - startedAt_).count();
  diagnostics.events = eventLog_.events();
  return diagnostics.message();
}

// ---------------------------------------------------------------------------------------------
// Relayed notifications

void RemoteHost::deliverNotification(RelayedNotification notification) {
  // The notification may come from any queue; the peers it is meant for live on the host queue, so
  // the work is moved there.
  postHost([notification = std::move(notification)](RemoteHost& host) {
    host.deliverNotificationOnQueue(notification);
  });
}

void RemoteHost::deliverNotificationOnQueue(const RelayedNotification& notification) {
  // Without random bytes there is no id to give the notification, so it is dropped.
  const auto id = Uuid::random(env_.random);
  if (!id) return;
  // The message is built once, with one id and one time, and handed to the fan-out whole.
  // CloudNotify is held by a shared_ptr, so work that outlasts this call can keep it alive.
  fanOutNotification(*this, notification, notifyMessage(notification, *id, env_.clock.wallNow()),
                     std::make_shared<CloudNotify>(env_.cloudRecords, env_.settings, env_.clock,
                                                   env_.random, env_.cloudNotifyLog));
}

// ---------------------------------------------------------------------------------------------
// Screen pipeline

void RemoteHost::resetVideoPipeline() { video_->reset(); }

}  // namespace tovrane
