#pragma once

#include <string>
#include <string_view>

namespace tovrane {

// The source a connection's unauthenticated slots are counted against: its IPv4 address, or the
// /64 of its IPv6 address (one host's privacy addresses come from one /64). An IPv6 zone suffix
// is ignored; a text that is no address literal is its own source.
std::string admissionSource(std::string_view host);

}  // namespace tovrane
