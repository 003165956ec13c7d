#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovrane {

// Why an SDP offer or answer cannot set up the route's data channel, or nullopt when it can: it
// must be SDP, hold a data-channel (SCTP) section, a well-formed certificate fingerprint and ICE
// credentials for it, and only well-formed candidates, ports and SCTP limits. The WebRTC library
// takes much of this on trust and would answer an offer it cannot use with an empty answer.
std::optional<std::string> dataChannelSdpFault(std::string_view sdp);

}  // namespace tovrane
