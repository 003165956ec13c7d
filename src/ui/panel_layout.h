#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tovrane {

struct HostPublishedState;

// The panel's fixed sizes, in pixels.
inline constexpr int kPanelWidth = 340;
// The page area's height until its content was first measured.
inline constexpr int kInitialContentHeight = 320;

// Either permission the host needs is missing.
bool permissionsMissing(const HostPublishedState& state);

// The cards of the main page, top to bottom.
enum class MainCard { update, connection, permissions, remote };
std::vector<MainCard> mainCards(const HostPublishedState& state,
                                const std::optional<std::string>& availableVersion);

// The sections of the settings page, top to bottom.
enum class SettingsSection {
  general,
  updates,
  notifications,
  permissions,
  pairedDevices,
  about,
  advanced,
};
std::vector<SettingsSection> settingsSections(const HostPublishedState& state);

// The page area's height: its content's, but at most the visible screen height less room for the
// header, footer and tray (never under 260), or 610 when there is no screen.
int pageAreaHeight(int contentHeight, std::optional<int> visibleScreenHeight);

}  // namespace tovrane
