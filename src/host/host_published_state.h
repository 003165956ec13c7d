#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "host/code_pairing_prompt.h"
#include "l10n/status_texts.h"
#include "reach/direct_reachability.h"
#include "trust/authorized_device.h"

namespace tovrane {

// What the host shows the user (panel, status menu, pairing window). Changed on the main queue
// only.
struct HostPublishedState {
  std::string pairCode;
  std::string status{status_text::kStarting};
  std::string bonjourName = "MacBook Pro";
  bool accessibilityAllowed = false;
  bool screenAllowed = false;
  std::string tailnetAddress;
  bool remoteAccessEnabled = false;
  bool directAccessEnabled = false;
  DirectReachability directStatus = DirectReachability::off;
  std::optional<WallTime> certificateExpiresAt;
  std::string certificateFingerprint = "Előkészítés…";
  std::vector<AuthorizedDevice> authorizedDevices;
  bool p2pEnabled = false;
  std::vector<std::string> connectedDeviceNames;
  int pendingPairingCount = 0;
  std::optional<CodePairingPrompt> pairingPrompt;
  bool launchAtLoginEnabled = false;
  std::string startupMessage;
  // Damaged store items the start replaced (their old bytes kept beside them), one line each.
  std::vector<std::string> storeNotices;

  bool operator==(const HostPublishedState&) const = default;
};

}  // namespace tovrane
