#include "control/bundle_identifier.h"

#include <algorithm>

namespace tovrane {
namespace {

constexpr std::size_t kMinimumBytes = 3;
constexpr std::size_t kMaximumBytes = 128;

// Bytes rather than <cctype>: the locale must not widen what counts as a letter, and every
// byte of a multi-byte character is outside ASCII.
bool allowedByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

}  // namespace

bool bundleIDContainsDisallowedCharacter(std::string_view identifier) {
  return !std::all_of(identifier.begin(), identifier.end(), allowedByte);
}

bool isValidBundleID(std::string_view identifier) {
  return identifier.size() >= kMinimumBytes && identifier.size() <= kMaximumBytes &&
         identifier.find('.') != std::string_view::npos &&
         !bundleIDContainsDisallowedCharacter(identifier);
}

}  // namespace tovrane
