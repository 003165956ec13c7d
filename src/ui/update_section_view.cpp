/*
 * Turns the updater's published state into the texts and switch states of the updates section,
 * computed afresh on each call and keeping nothing between calls.
 */
#include "ui/update_section_view.h"

#include "ui/app_updater.h"
#include "ui/skeleton_date.h"
#include "ui/ui_texts.h"

namespace tovrane {

UpdateSectionView updateSectionView(const AppUpdater& updater, AppLanguage language) {
  UpdateSectionView view;
  // Without a controller the other fields keep their defaults: empty texts, button and switches
  // off.
  if (!updater.hasController()) {
    view.packageManaged = true;
    return view;
  }
  const AppUpdaterState& state = updater.published();
  view.availableVersion = state.availableVersion;
  // The same optional picks this line and the button title, so the two always agree.
  view.stateLine = state.availableVersion
                       ? uiFormat(ui_text::kUpdateAvailable, language, {*state.availableVersion})
                       : uiText(ui_text::kUpToDate, language);
  view.buttonTitle =
      uiText(state.availableVersion ? ui_text::kUpdateNow : ui_text::kCheckForUpdates, language);
  view.buttonEnabled = updater.checkEnabled();
  view.automaticChecks = state.automaticallyChecks;
  view.automaticDownloads = state.automaticallyDownloads;
  // Turning checks off disables the downloads switch, but automaticDownloads above still shows its
  // own setting.
  view.downloadsSwitchEnabled = state.automaticallyChecks;
  view.lastCheckLine =
      state.lastCheck ? uiFormat(ui_text::kLastCheck, language,
                                 {formatDateSkeleton(*state.lastCheck, "yMMMdjmm", code(language))})
                      : uiText(ui_text::kNeverChecked, language);
  return view;
}

}  // namespace tovrane
