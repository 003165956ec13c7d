#pragma once

#include <string_view>

namespace tovrane {

// An application identifier a phone may ask to launch: 3 to 128 bytes, at least one ".", and
// only ASCII letters, digits, ".", "_" and "-".
bool isValidBundleID(std::string_view identifier);

// True when some character is outside ASCII letters, digits, ".", "_" and "-".
bool bundleIDContainsDisallowedCharacter(std::string_view identifier);

}  // namespace tovrane
