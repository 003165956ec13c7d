/*
 * Turns the phone's volume requests into calls on the sound output, and the results into
 * "volumeState" messages. A request goes from the caller's queue to the audio queue, where the
 * output is read or changed and the replies are built, and then to the host queue, where the host
 * is locked and the replies are sent. The push takes the same path but addresses every
 * authenticated phone. The tasks share ownership of the output and hold the host weakly, so they
 * may run after either owner has gone.
 */
#include "host/commands/volume_commands.h"

#include "base/task_queue.h"
#include "host/commands/unbuilt_command_reply.h"
#include "host/peer.h"
#include "host/protocol/command_fields.h"
#include "host/remote_host.h"

namespace tovrane {

namespace {

nlohmann::json stateMessage(const VolumeState& state, const std::optional<std::string>& text) {
  nlohmann::json message{{"type", "volumeState"},
                         {"supported", state.supported},
                         {"muted", state.muted},
                         {"output", state.output}};
  // The key is present in every case: the caller's text wins, even when it is empty.
  message["message"] =
      text ? *text : std::string(state.supported ? "" : describe(AudioOutputError::unsupported));
  // Without a level the key is left out, so a missing "value" differs from a level of 0.
  if (state.hasLevel) message["value"] = state.value;
  return message;
}

}  // namespace

VolumeCommands::VolumeCommands(AudioOutputs& outputs, Settings* store, TaskQueue& audioQueue,
                               TaskQueue& hostQueue)
    : audio_(std::make_shared<Audio>(outputs, store)),
      audioQueue_(audioQueue),
      hostQueue_(hostQueue) {}

bool VolumeCommands::handles(std::string_view type) {
  return type == "volume" || type == "volumeStep" || type == "volumeGet" || type == "volumeMute";
}

nlohmann::json VolumeCommands::stateMessage(SystemAudioOutput& output,
                                            const std::optional<std::string>& text) {
  const VolumeResult current = output.currentState();
  // When the state cannot be read, this read's error is sent and `text` is dropped.
  if (const auto* error = std::get_if<AudioOutputError>(&current)) {
    return {{"type", "volumeState"}, {"supported", false}, {"message", describe(*error)}};
  }
  return tovrane::stateMessage(std::get<VolumeState>(current), text);
}

std::vector<nlohmann::json> VolumeCommands::answer(SystemAudioOutput& output,
                                                   const InboundMessage& message) {
  const std::string_view type = message.type();
  VolumeResult result;
  if (type == "volumeMute") {
    result = output.toggleMute();
  } else if (type == "volume") {
    result = output.setVolume(numberField(message, "value").value_or(0), 0);
  } else if (type == "volumeStep") {
    result = output.setVolume(std::nullopt, numberField(message, "delta", 0));
  } else {
    result = output.setVolume(std::nullopt, 0);
  }
  std::vector<nlohmann::json> replies;
  if (const auto* error = std::get_if<AudioOutputError>(&result)) {
    // The output is read once more, so the reply carries its present state with the failed
    // change's error as the message.
    replies.push_back(stateMessage(output, std::string(describe(*error))));
  } else {
    const auto& state = std::get<VolumeState>(result);
    replies.push_back(tovrane::stateMessage(state, std::nullopt));
    if (type == "volumeMute") {
      // The line follows the state after the toggle, not the one the phone assumed.
      replies.push_back({{"type", "activity"}, {"message", state.muted ? kMuted : kRestored}});
    }
  }
  for (auto& reply : replies) reply = echoingWidgetRequest(std::move(reply), message);
  return replies;
}

void VolumeCommands::handle(RemoteHost& host, const InboundMessage& message,
                            const std::shared_ptr<Peer>& peer) {
  // hostQueue_ is captured by reference, so it must outlive the tasks posted here.
  audioQueue_.post(
      [audio = audio_, &hostQueue = hostQueue_, weak = host.weak_from_this(), message, peer] {
        auto replies = answer(audio->output, message);
        // The host is taken on its own queue only, and a phone that left meanwhile is not told.
        hostQueue.post([weak, peer, replies = std::move(replies)] {
          const auto held = weak.lock();
          if (!held || !held->isPeerCurrent(*peer)) return;
          for (const auto& reply : replies) held->send(reply, *peer);
        });
      });
}

void VolumeCommands::push(RemoteHost& host) {
  if (audio_->pushQueued.exchange(true)) return;
  audioQueue_.post([audio = audio_, &hostQueue = hostQueue_, weak = host.weak_from_this()] {
    // Cleared before the read: a change made while the server is slow to answer is still
    // pushed by the next tick.
    audio->pushQueued = false;
    // The capture initialiser runs on the audio queue, so the slow read is over before the host
    // queue gets its task.
    hostQueue.post([weak, message = stateMessage(audio->output)] {
      if (const auto held = weak.lock()) held->sendToAuthenticatedPeers(message);
    });
  });
}

}  // namespace tovrane
