#pragma once

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "control/system_audio_output.h"
#include "host/protocol/inbound_message.h"

namespace tovrane {

class Peer;
class RemoteHost;
class TaskQueue;

// "volume", "volumeStep", "volumeGet" and "volumeMute", and the state pushed every 2 s to the
// authenticated phones. Every reply is a "volumeState" (after "volumeMute" also an activity
// line) and echoes the request's widget id. The sound server may hang, so every read and change
// runs on the audio queue, and the replies are sent from the host queue; the main queue only
// hands the work over.
class VolumeCommands {
 public:
  static constexpr std::string_view kMuted = "Mac muted";
  static constexpr std::string_view kRestored = "Mac sound restored";

  // `outputs` and `store` are used on `audioQueue` only; replies go out from `hostQueue`.
  VolumeCommands(AudioOutputs& outputs, Settings* store, TaskQueue& audioQueue,
                 TaskQueue& hostQueue);

  static bool handles(std::string_view type);
  // Main queue, after the router's peer re-check.
  void handle(RemoteHost& host, const InboundMessage& message, const std::shared_ptr<Peer>& peer);
  // Main queue: queues one read of the state for every authenticated phone, unless the one
  // queued before has not started yet (a hung sound server then costs one wait, not a backlog).
  void push(RemoteHost& host);

  // Audio queue: the replies to one command.
  static std::vector<nlohmann::json> answer(SystemAudioOutput& output,
                                            const InboundMessage& message);
  // Audio queue: the default output's state as a "volumeState" message; `text` replaces its
  // message.
  static nlohmann::json stateMessage(SystemAudioOutput& output,
                                     const std::optional<std::string>& text = std::nullopt);

 private:
  // What the audio queue's tasks share with the host, which may go before they ran.
  struct Audio {
    Audio(AudioOutputs& outputs, Settings* store) : output(outputs, store) {}
    SystemAudioOutput output;
    std::atomic<bool> pushQueued{false};
  };

  std::shared_ptr<Audio> audio_;
  TaskQueue& audioQueue_;
  TaskQueue& hostQueue_;
};

}  // namespace tovrane
