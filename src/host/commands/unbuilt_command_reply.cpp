/*
 * Builds the generic error reply to a command and copies a widget's request ID from a request into
 * its reply.
 */
#include "host/commands/unbuilt_command_reply.h"

#include <string>
#include <string_view>

#include "base/uuid.h"

namespace tovrane {

namespace {

constexpr std::string_view kUnknownError = "Unknown error";

}  // namespace

nlohmann::json echoingWidgetRequest(nlohmann::json reply, const InboundMessage& request) {
  const auto* id = request.find("widgetRequestID");
  // An ID that is not a string or does not parse as a UUID is left out, and the reply is returned
  // unchanged.
  if (id != nullptr && id->is_string() && Uuid::parse(id->get_ref<const std::string&>())) {
    reply["widgetRequestID"] = *id;
  }
  return reply;
}

nlohmann::json unbuiltCommandReply(const InboundMessage& /*message*/) {
  return {{"type", "error"}, {"message", kUnknownError}};
}

}  // namespace tovrane
