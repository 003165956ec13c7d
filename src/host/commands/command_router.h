#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

#include "host/host_commands.h"
#include "host/protocol/inbound_message.h"

namespace tovrane {

class FileCommands;
class Peer;
class PointerCommands;
class VolumeCommands;
class TextTypist;
class WindowCommands;
class RemoteHost;

// Where a command runs: at once on the host queue, handed to the main queue (the desktop's
// thread), or on a queue that may block.
enum class CommandQueue { host, main, global };

// The back half of the host's line handling and the command families' entry: routes a command that
// passed the gate to its handler on its queue, after the per-phone cooldowns. Every handler on the
// main queue first re-checks on the host queue that its phone is still current, and does nothing
// otherwise. Host queue only.
class CommandRouter final : public HostCommands {
 public:
  static constexpr std::chrono::seconds kFileCooldown{10};
  static constexpr std::chrono::seconds kWakeRelayCooldown{5};

  // The command families of one host; the factory the host's environment takes.
  static std::unique_ptr<HostCommands> forHost(RemoteHost& host);
  explicit CommandRouter(RemoteHost& host);
  ~CommandRouter() override;

  // The queue of each of the phone's command types; nothing for a type that is not a command.
  static std::optional<CommandQueue> queueFor(std::string_view type);

  void route(const InboundMessage& message, const std::shared_ptr<Peer>& peer) override;
  void routePairing(const InboundMessage& message, const std::shared_ptr<Peer>& peer) override;
  void decidePairing(const std::string& requestID, bool approved,
                     const std::optional<std::string>& code) override;
  void forgetMovement(const Uuid& phone) override;
  void forgetPhone(const Uuid& phone) override;
  void forgetDevice(const std::string& deviceID) override;
  void remoteAccessEnded() override;
  void pushVolumeState() override;

 private:
  bool passesCooldown(const InboundMessage& message, Peer& peer);
  void runOnHostQueue(const InboundMessage& message, const std::shared_ptr<Peer>& peer);
  void postToMain(const InboundMessage& message, const std::shared_ptr<Peer>& peer);
  void postToGlobal(const InboundMessage& message, const std::shared_ptr<Peer>& peer);
  void runOnMain(RemoteHost& host, const InboundMessage& message, const std::shared_ptr<Peer>& peer,
                 const std::string& deviceID);

  RemoteHost& host_;
  // The pointer lease and the phones' pending movement, for the host's whole life.
  std::unique_ptr<PointerCommands> pointer_;
  // The phones' "text", typed in slices on the main queue.
  std::unique_ptr<TextTypist> typist_;
  // The window commands and their icon cache.
  std::unique_ptr<WindowCommands> windows_;
  // The output volume and the levels saved by a mute, on the audio queue.
  std::unique_ptr<VolumeCommands> volume_;
  // The phones' uploads into Downloads; main queue.
  std::unique_ptr<FileCommands> files_;
};

}  // namespace tovrane
