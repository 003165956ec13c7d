#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "control/system_audio_output.h"
#include "host/protocol/inbound_message.h"

namespace tovrane {

class Peer;
class RemoteHost;

// "volume", "volumeStep", "volumeGet" and "volumeMute", and the state pushed every 2 s to the
// authenticated phones. Every reply is a "volumeState" (after "volumeMute" also an activity
// line) and echoes the request's widget id. Main queue, after the router's peer re-check.
class VolumeCommands {
 public:
  static constexpr std::string_view kMuted = "Mac muted";
  static constexpr std::string_view kRestored = "Mac sound restored";

  explicit VolumeCommands(SystemAudioOutput& output) : output_(output) {}

  static bool handles(std::string_view type);
  void handle(RemoteHost& host, const InboundMessage& message, const Peer& peer);
  // The default output's state as a "volumeState" message; `text` replaces its message.
  nlohmann::json stateMessage(const std::optional<std::string>& text = std::nullopt);
  // Reads the state once and queues it for every authenticated phone.
  void push(RemoteHost& host);

 private:
  static nlohmann::json stateMessage(const VolumeState& state,
                                     const std::optional<std::string>& text);

  SystemAudioOutput& output_;
};

}  // namespace tovrane
