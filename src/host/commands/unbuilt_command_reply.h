#pragma once

#include <nlohmann/json.hpp>

#include "host/protocol/inbound_message.h"

namespace tovrane {

// The reply to a command whose handler this build does not have, so that a phone never takes
// silence or a made-up success for a result: an "error" with the catalogue's unknown error.
nlohmann::json unbuiltCommandReply(const InboundMessage& message);

// Copies the request's "widgetRequestID" into the reply when it is UUID text.
nlohmann::json echoingWidgetRequest(nlohmann::json reply, const InboundMessage& request);

}  // namespace tovrane
