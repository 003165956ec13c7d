#pragma once

#include <filesystem>
#include <string>

#include "l10n/app_language.h"

namespace tovrane {

// What the panel shows of the build and the running program; fixed for the process.
struct PanelFacts {
  std::string version;  // empty shows as "–"
  std::string build;
  std::filesystem::path runningCopy;  // the resolved executable
  // The host was given a P2P responder factory, so a route from the internet can exist; without
  // one the internet switch is disabled and its notes hidden.
  bool internetRouteAvailable = false;
  std::string relayHost;  // the signalling relay's host name, for the relay note
};

// "Version x · Build y", with "–" for a value the build did not give.
std::string versionLine(const PanelFacts& facts, AppLanguage language);

}  // namespace tovrane
