/*
 * Lists the interface's text keys in one table and turns a key and a language into display text.
 * Both text functions ask localizedHostString directly and don't consult the table, so a key left
 * out of it would still be looked up. uiFormat additionally prepares its arguments and fills them
 * into the placeholders.
 */
#include "ui/ui_texts.h"

#include <array>
#include <vector>

#include "l10n/isolated_data.h"
#include "l10n/translations.h"

namespace tovrane {

const l10n::TextTable& uiTexts() {
  using namespace ui_text;
  // The array is static because kTable is built from it and handed out by reference, so both must
  // outlive the call. Its length follows from the list; a new ui_text constant joins the table
  // only when it is added here too.
  static constexpr std::array kKeys{
      kPairingWindowTitle,
      kPairingTitle,
      kConnectThisDevice,
      kCancel,
      kRememberedNote,
      kTypeThisCode,
      kVerifyingPairing,
      kTypePhoneCode,
      kPairingCodePlaceholder,
      kConnect,
      kPairingGrants,
      kAccept,
      kBack,
      kSettings,
      kReadyForConnection,
      kPairingInProgress,
      kDevicesConnected,
      kVersionLine,
      kQuit,
      kUpdateAvailable,
      kUpdateNow,
      kNoConnectedDevice,
      kOpenAppOnDevice,
      kFindDevice,
      kSearchingDevices,
      kSearchHint,
      kNearbyDevices,
      kJoin,
      kContinueOnDevice,
      kSearchFailed,
      kPermissionsNeeded,
      kAllowInput,
      kAllowScreenRecording,
      kRemoteReady,
      kRemoteSetUp,
      kOpenTailscale,
      kGeneral,
      kLanguage,
      kLaunchAtLogin,
      kStayReachable,
      kInternetAccess,
      kInternetAccessNote,
      kRelayNote,
      kUpdates,
      kUpToDate,
      kCheckForUpdates,
      kAutomaticChecks,
      kAutomaticDownloads,
      kNeverChecked,
      kLastCheck,
      kReplacedInPlace,
      kPackageManagerUpdates,
      kNotifications,
      kNotificationsNote,
      kDisconnectHook,
      kConnectHook,
      kHookInstalled,
      kHookRemoved,
      kHookForeignKept,
      kHookFailed,
      kRelayPathTooLong,
      kRelayNotListening,
      kNotificationsPrivacy,
      kPairedDevices,
      kRevokeAccess,
      kAbout,
      kRunningCopy,
      kWebsite,
      kOtherCopies,
      kCopiesToTrash,
      kTrashQuestion,
      kTrashRestorable,
      kMoveToTrash,
      kAdvanced,
      kCertificate,
      kLegacyPairing,
      kLegacyCodeNote,
      kNewLegacyCode,
      kOpenTovrane,
      kSettingsMenu,
      kAboutTovrane,
  };
  static constexpr l10n::TextTable kTable{"ui", l10n::StringsTable::host, kKeys};
  return kTable;
}

std::string uiText(std::string_view key, AppLanguage language) {
  return localizedHostString(key, language);
}

// The arguments keep their order: for a text "Verzió %@ · Build %@", the values "1.2" and "34"
// give "Verzió 1.2 · Build 34" in a left-to-right language.
std::string uiFormat(std::string_view key, AppLanguage language,
                     std::initializer_list<std::string> arguments) {
  std::vector<std::string> values;
  values.reserve(arguments.size());
  // Each value is isolated on its own before it is inserted, so the translated text around it
  // stays outside the isolate.
  for (const auto& argument : arguments) values.push_back(isolatedData(argument, language));
  return formatPlaceholders(localizedHostString(key, language), values);
}

}  // namespace tovrane
