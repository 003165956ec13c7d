#include "host/commands/volume_commands.h"

#include "host/commands/unbuilt_command_reply.h"
#include "host/protocol/command_fields.h"
#include "host/remote_host.h"

namespace tovrane {

bool VolumeCommands::handles(std::string_view type) {
  return type == "volume" || type == "volumeStep" || type == "volumeGet" || type == "volumeMute";
}

nlohmann::json VolumeCommands::stateMessage(const VolumeState& state,
                                            const std::optional<std::string>& text) {
  nlohmann::json message{{"type", "volumeState"},
                         {"supported", state.supported},
                         {"muted", state.muted},
                         {"output", state.output}};
  message["message"] =
      text ? *text : std::string(state.supported ? "" : describe(AudioOutputError::unsupported));
  if (state.hasLevel) message["value"] = state.value;
  return message;
}

nlohmann::json VolumeCommands::stateMessage(const std::optional<std::string>& text) {
  const VolumeResult current = output_.currentState();
  if (const auto* error = std::get_if<AudioOutputError>(&current)) {
    return {{"type", "volumeState"}, {"supported", false}, {"message", describe(*error)}};
  }
  return stateMessage(std::get<VolumeState>(current), text);
}

void VolumeCommands::handle(RemoteHost& host, const InboundMessage& message, const Peer& peer) {
  const std::string_view type = message.type();
  VolumeResult result;
  if (type == "volumeMute") {
    result = output_.toggleMute();
  } else if (type == "volume") {
    result = output_.setVolume(numberField(message, "value").value_or(0), 0);
  } else if (type == "volumeStep") {
    result = output_.setVolume(std::nullopt, numberField(message, "delta", 0));
  } else {
    result = output_.setVolume(std::nullopt, 0);
  }
  const auto reply = [&](nlohmann::json answer) {
    host.send(echoingWidgetRequest(std::move(answer), message), peer);
  };
  if (const auto* error = std::get_if<AudioOutputError>(&result)) {
    reply(stateMessage(std::string(describe(*error))));
    return;
  }
  const auto& state = std::get<VolumeState>(result);
  reply(stateMessage(state, std::nullopt));
  if (type == "volumeMute") {
    reply({{"type", "activity"}, {"message", state.muted ? kMuted : kRestored}});
  }
}

void VolumeCommands::push(RemoteHost& host) {
  host.onQueue([message = stateMessage()](RemoteHost& h) { h.sendToAuthenticatedPeers(message); });
}

}  // namespace tovrane
