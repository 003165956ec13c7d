#pragma once

#include <string>
#include <string_view>

namespace tovrane {

// The certificate fingerprint as the panel shows it: groups of four characters, upper-cased and
// separated by single blanks; a last group that would run past the end keeps what is there.
std::string fingerprintForDisplay(std::string_view fingerprint);

}  // namespace tovrane
