#include "host/commands/unbuilt_command_reply.h"

#include <string>
#include <string_view>

#include "base/uuid.h"

namespace tovrane {

namespace {

constexpr std::string_view kNoAudioOutput = "No audio output is available on the Mac.";
constexpr std::string_view kUnknownError = "Unknown error";

bool isVolumeCommand(std::string_view type) {
  return type == "volume" || type == "volumeStep" || type == "volumeGet" || type == "volumeMute";
}

}  // namespace

nlohmann::json echoingWidgetRequest(nlohmann::json reply, const InboundMessage& request) {
  const auto* id = request.find("widgetRequestID");
  if (id != nullptr && id->is_string() && Uuid::parse(id->get_ref<const std::string&>())) {
    reply["widgetRequestID"] = *id;
  }
  return reply;
}

nlohmann::json unbuiltCommandReply(const InboundMessage& message) {
  if (isVolumeCommand(message.type())) {
    return echoingWidgetRequest(
        {{"type", "volumeState"}, {"supported", false}, {"message", kNoAudioOutput}}, message);
  }
  return {{"type", "error"}, {"message", kUnknownError}};
}

}  // namespace tovrane
