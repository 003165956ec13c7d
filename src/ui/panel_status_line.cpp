#include "ui/panel_status_line.h"

#include <string_view>

#include "host/host_published_state.h"
#include "l10n/translations.h"
#include "ui/ui_texts.h"

namespace tovrane {
namespace {

// The host cannot serve phones: it did not start, or its listener failed (a port in use). Compared
// on the untranslated status, which the host always publishes in Hungarian.
bool cannotServe(const std::string& status) {
  const std::string_view text(status);
  return text.starts_with(status_text::kStartupErrorPrefix) ||
         text.starts_with(status_text::kNetworkErrorPrefix);
}

std::string joinNames(const std::vector<std::string>& names) {
  std::string joined;
  for (const auto& name : names) {
    if (!joined.empty()) joined += ", ";
    joined += name;
  }
  return joined;
}

}  // namespace

StatusDot statusDot(const HostPublishedState& state) {
  if (cannotServe(state.status)) return StatusDot::error;
  if (!state.connectedDeviceNames.empty()) return StatusDot::connected;
  if (state.pendingPairingCount < 1) return StatusDot::idle;
  return StatusDot::pairing;
}

std::string statusText(const HostPublishedState& state, AppLanguage language) {
  switch (statusDot(state)) {
    case StatusDot::error:
      return localizedStatusText(state.status, language);
    case StatusDot::connected:
      return uiFormat(ui_text::kDevicesConnected, language,
                      {joinNames(state.connectedDeviceNames)});
    case StatusDot::idle:
      return localizedHostString(ui_text::kReadyForConnection, language);
    case StatusDot::pairing:
      return localizedHostString(ui_text::kPairingInProgress, language);
  }
  return {};
}

}  // namespace tovrane
