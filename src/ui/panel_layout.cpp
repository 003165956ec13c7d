/*
 * Works out which cards and sections to list and how tall the page may grow, with one permission
 * test behind both lists so that their permissions entries come and go together.
 */
#include "ui/panel_layout.h"

#include <algorithm>

#include "host/host_published_state.h"

namespace tovrane {
namespace {

constexpr int kScreenReserve = 190;
constexpr int kMinimumMaxHeight = 260;
constexpr int kMaxHeightWithoutScreen = 610;

}  // namespace

bool permissionsMissing(const HostPublishedState& state) {
  return !state.accessibilityAllowed || !state.screenAllowed;
}

std::vector<MainCard> mainCards(const HostPublishedState& state,
                                const std::optional<std::string>& availableVersion) {
  std::vector<MainCard> cards;
  if (availableVersion) cards.push_back(MainCard::update);
  cards.push_back(MainCard::connection);
  if (permissionsMissing(state)) cards.push_back(MainCard::permissions);
  cards.push_back(MainCard::remote);
  return cards;
}

std::vector<SettingsSection> settingsSections(const HostPublishedState& state) {
  std::vector<SettingsSection> sections{SettingsSection::general, SettingsSection::updates,
                                        SettingsSection::notifications};
  if (permissionsMissing(state)) sections.push_back(SettingsSection::permissions);
  // Left out when no device is paired, so the section is not shown empty.
  if (!state.authorizedDevices.empty()) sections.push_back(SettingsSection::pairedDevices);
  sections.push_back(SettingsSection::about);
  sections.push_back(SettingsSection::advanced);
  return sections;
}

int pageAreaHeight(int contentHeight, std::optional<int> visibleScreenHeight) {
  // The minimum applies to the limit, not to the result. A screen height of 900 allows 710; one of
  // 400 would allow 210, which is raised to 260, yet content of 150 still gets 150.
  const int maxHeight = visibleScreenHeight
                            ? std::max(*visibleScreenHeight - kScreenReserve, kMinimumMaxHeight)
                            : kMaxHeightWithoutScreen;
  return std::min(contentHeight, maxHeight);
}

}  // namespace tovrane
