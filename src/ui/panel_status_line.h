#pragma once

#include <string>

#include "l10n/app_language.h"

namespace tovrane {

struct HostPublishedState;

// The colour of the dot beside the panel's status line.
enum class StatusDot {
  error,      // the host cannot serve: it did not start or its listener failed (red)
  connected,  // at least one phone is connected (green)
  idle,       // nothing going on (grey)
  pairing,    // a connection waits to pair or sign in (accent)
};

// The first rule that applies: a start-up or network error wins over connected phones, which win
// over a pending pairing. The header never says "ready" while the host cannot serve.
StatusDot statusDot(const HostPublishedState& state);
// The status line for the same rule, in the given language.
std::string statusText(const HostPublishedState& state, AppLanguage language);

}  // namespace tovrane
