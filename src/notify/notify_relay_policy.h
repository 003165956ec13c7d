#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace tovrane {

// What the relay accepts from agent hooks.
class NotifyRelayPolicy {
 public:
  // The notification sources a phone may subscribe to.
  static constexpr std::array<std::string_view, 4> knownSources{"claude", "codex", "system",
                                                                "other"};

  static constexpr bool isKnownSource(std::string_view source) {
    return std::find(knownSources.begin(), knownSources.end(), source) != knownSources.end();
  }
};

}  // namespace tovrane
