#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tovrane {

class InboundMessage;
class RemoteHost;
class Uuid;
class Peer;

// The command families as the host sees them: it hands them every command the gate admitted and
// tells them when a phone leaves or the user decides a pairing. The host owns them; they work on
// host state through the host, so they are made for one host.
class HostCommands {
 public:
  virtual ~HostCommands() = default;

  // Host queue: a command of an authenticated phone, in the order it arrived.
  virtual void route(const InboundMessage& message, const std::shared_ptr<Peer>& peer) = 0;
  // Host queue: "pairingRequest", "pairingProof" and "pair" from an origin that may pair.
  virtual void routePairing(const InboundMessage& message, const std::shared_ptr<Peer>& peer) = 0;
  // Host queue: the user's decision about a code-pairing request; code is what the user typed.
  virtual void decidePairing(const std::string& requestID, bool approved,
                             const std::optional<std::string>& code) = 0;
  // Host queue: a departed phone's pending relative movement goes.
  virtual void forgetMovement(const Uuid& phone) = 0;
  // Main queue: a departed phone's pointer press and scroll remainder go (its text is typed on).
  virtual void forgetPhone(const Uuid& phone) = 0;
  // Main queue: a revoked device's text still being typed stops.
  virtual void forgetDevice(const std::string& deviceID) = 0;
  // Main queue: remote access went off; every text still being typed stops.
  virtual void remoteAccessEnded() = 0;
  // Main queue: reads the output volume and sends it to every authenticated phone.
  virtual void pushVolumeState() = 0;
};

using HostCommandsFactory = std::function<std::unique_ptr<HostCommands>(RemoteHost& host)>;

}  // namespace tovrane
