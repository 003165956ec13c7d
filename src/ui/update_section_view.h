#pragma once

#include <optional>
#include <string>

#include "l10n/app_language.h"

namespace tovrane {

class AppUpdater;

// What the updates section and the main page's update card show.
struct UpdateSectionView {
  // No update controller: the package manager updates the app, so the section holds only its
  // heading and a note saying so, the menu's check item is disabled and no update card shows.
  bool packageManaged = false;
  std::optional<std::string> availableVersion;
  std::string stateLine;    // "new version: x" or "up to date"
  std::string buttonTitle;  // "update now" or "check for updates"
  bool buttonEnabled = false;
  bool automaticChecks = false;
  bool automaticDownloads = false;
  bool downloadsSwitchEnabled = false;
  std::string lastCheckLine;

  bool operator==(const UpdateSectionView&) const = default;
};

UpdateSectionView updateSectionView(const AppUpdater& updater, AppLanguage language);

}  // namespace tovrane
