#pragma once

#include <nlohmann/json.hpp>

#include "host/protocol/inbound_message.h"

namespace tovrane {

// The reply to a command whose handler this build does not have, so that a phone never takes
// silence or a made-up success for a result: the volume commands get the state of a computer
// without an audio output, every other command an "error" with the catalogue's unknown error.
nlohmann::json unbuiltCommandReply(const InboundMessage& message);

// Copies the request's "widgetRequestID" into the reply when it is UUID text.
nlohmann::json echoingWidgetRequest(nlohmann::json reply, const InboundMessage& request);

}  // namespace tovrane
