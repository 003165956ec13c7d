/*
 * Holds the fixed notice table as compile-time data and answers lookups into it. The shared
 * catalogue indexes the rows by code, and those without arguments also by default text; both
 * indexes point into the table instead of copying it. RemoteNotice uses the code index to validate
 * a notice and the text index to recognise a plain message. noticeTexts() offers the same default
 * texts as translation keys, so one row serves validation, recognition and translation.
 */
#include "host/notices/notice_catalogue.h"

#include <array>

namespace tovrane {
namespace {

// The count must equal the number of "%@" marks in the text, because RemoteNotice::make() checks
// arguments against the count, not the text. "Volume: %@%%" with the argument "40" reads "Volume:
// 40%". RemoteNotice::text() skips formatting when there are no arguments, so a "%%" in a row with
// count 0 would be shown as written. Rewording a default text changes its translation key and, for
// a row with count 0, also the message that findArgumentlessByText() recognises.
constexpr std::array kEntries = std::to_array<NoticeEntry>({
    {notice_code::kPairExpired, 0, "A kód lejárt. Kérj új kódot a Macen."},
    {notice_code::kPairRateLimit, 0,
     "Túl sok hibás párosítási kísérlet. Próbáld újra öt perc múlva."},
    {notice_code::kPairAttemptLimit, 0, "Túl sok hibás kód. Kapcsolódj újra."},
    {notice_code::kPairStorage, 0, "A biztonságos párosítás nem menthető."},
    {notice_code::kPairInvalid, 0, "Hibás párosítási kód"},
    {notice_code::kPairRequired, 0, "Biztonságos párosítás szükséges."},
    {notice_code::kCommandInvalid, 0, "Érvénytelen vagy túl gyakori parancs."},
    {notice_code::kFileCooldown, 0, "Wait 10 seconds between file transfers, then try again."},
    {notice_code::kScreenPermission, 0,
     "Engedélyezd a Képernyő- és rendszerhangfelvételt a Macen, majd indítsd újra a Mac oldali "
     "appot."},
    {notice_code::kScreenStarting, 0, "Élőkép indítása…"},
    {notice_code::kClipboardCopied, 0, "Szöveg a Mac vágólapjára másolva"},
    {notice_code::kInputPermission, 0, "Engedélyezd a Kisegítő lehetőségeket a Macen"},
    {notice_code::kErrorUnknown, 0, "Unknown error"},
    {notice_code::kMediaFailedDefault, 0, "Could not control the media player."},
    {notice_code::kMediaOpen, 0, "Nyisd meg a Zene vagy Spotify alkalmazást a Macen."},
    {notice_code::kWindowMissing, 0, "Nincs rendezhető aktív ablak a Macen."},
    {notice_code::kWindowBounds, 0, "Az aktív ablak mérete nem olvasható."},
    {notice_code::kDisplayMissing, 0, "A kijelző mérete nem érhető el."},
    {notice_code::kWindowUnsupported, 0, "Ez az ablak nem méretezhető vagy mozgatható."},
    {notice_code::kWindowArranged, 0, "Ablak elrendezve"},
    {notice_code::kAppMissing, 0, "Ez az alkalmazás nincs telepítve a Macen."},
    {notice_code::kFileInvalid, 0, "A fájl túl nagy vagy érvénytelen."},
    {notice_code::kRestDisabled, 0, "Kapcsold be a Távoli elérhetőséget a Beállításokban."},
    {notice_code::kRestReady, 0, "A Mac zárolva; a kijelző elsötétül, a kapcsolat elérhető marad."},
    {notice_code::kDisplayAwake, 0, "A Mac kijelzője felébredt"},
    {notice_code::kDisplayWakeFailed, 0, "A kijelző nem ébreszthető"},
    {notice_code::kAudioMuted, 0, "Mac muted"},
    {notice_code::kAudioRestored, 0, "Mac sound restored"},
    {notice_code::kAudioUnavailable, 0, "No audio output is available on the Mac."},
    {notice_code::kAudioUnsupported, 0,
     "This audio output uses its own volume controls. Adjust the volume on the speaker, display or "
     "receiver."},
    {notice_code::kAudioFailed, 0,
     "The Mac could not change the volume. Check the selected audio output."},
    {notice_code::kPhotoInvalid, 0, "This photo could not be opened. Choose another image."},
    {notice_code::kPhotoLarge, 0, "This image is too large. Choose a smaller photo."},
    {notice_code::kPhotoDisconnected, 0, "Connect to your Mac before inserting a photo."},
    {notice_code::kPhotoBusy, 0, "A photo is already being sent."},
    {notice_code::kPhotoTimeout, 0,
     "No confirmation from your Mac. Check the input field before trying again."},
    {notice_code::kPhotoPermission, 0,
     "Enable Accessibility for Tovrane on your Mac to insert photos."},
    {notice_code::kPhotoFocusChanged, 0,
     "The active Mac app changed. Select the input field and try again."},
    {notice_code::kPhotoSecure, 0, "Photos cannot be inserted into a password field."},
    {notice_code::kMacAvailable, 0, "Mac is available"},
    {notice_code::kWidgetDone, 0, "Done on your Mac"},
    {notice_code::kWidgetMuted, 0, "Muted"},
    {notice_code::kWidgetCredentials, 0, "Open Tovrane and connect to your Mac first."},
    {notice_code::kWidgetUnavailable, 0, "Your Mac is unreachable. Check Wi-Fi or Tailscale."},
    {notice_code::kWidgetCertificate, 0,
     "The Mac identity has changed. Open Tovrane to check the connection."},
    {notice_code::kWidgetProtocol, 0, "The Mac did not accept the widget command."},
    {notice_code::kWidgetTimeout, 0,
     "No confirmation from your Mac. Open Tovrane to check before trying again."},
    {notice_code::kWidgetVolumeUnsupported, 0, "Volume is unavailable for this output."},
    {notice_code::kScreenConnecting, 0, "Starting live screen…"},
    {notice_code::kScreenUnavailable, 0, "Screen is unavailable"},
    {notice_code::kFileSaved, 1, "Saved to Downloads on your Mac: %@"},
    {notice_code::kFileFailed, 1, "Could not save the file: %@"},
    {notice_code::kAppOpened, 1, "Opened %@"},
    {notice_code::kAppFailed, 1, "Could not open the app: %@"},
    {notice_code::kMediaPlayPause, 1, "%@: play or pause"},
    {notice_code::kMediaNext, 1, "%@: next track"},
    {notice_code::kMediaPrevious, 1, "%@: previous track"},
    {notice_code::kMediaFailed, 1, "Could not control the media player: %@"},
    {notice_code::kScreenCaptureFailed, 1, "Could not capture the Mac screen: %@"},
    {notice_code::kScreenInterrupted, 1, "Screen streaming stopped: %@"},
    {notice_code::kMacBatteryAC, 1, "Battery: %@%% · On power", NoticeArgumentKind::wholePercent},
    {notice_code::kMacBatteryDC, 1, "Battery: %@%% · On battery", NoticeArgumentKind::wholePercent},
    {notice_code::kWidgetVolume, 1, "Volume: %@%%", NoticeArgumentKind::wholePercent},
});

// Derived from kEntries at compile time, with the same size and order, so a new row becomes a
// translation key without a second list to maintain. Rows with arguments contribute their text
// with the marks still in it, such as "Opened %@".
constexpr auto kTextKeys = [] {
  std::array<std::string_view, kEntries.size()> keys{};
  for (std::size_t i = 0; i < kEntries.size(); ++i) keys[i] = kEntries[i].defaultText;
  return keys;
}();

}  // namespace

// The maps own neither rows nor texts. Their pointers and string views stay valid because kEntries
// and its string literals have static storage.
NoticeCatalogue::NoticeCatalogue() {
  for (const NoticeEntry& entry : kEntries) {
    // emplace() leaves an existing key alone, so if a code were repeated, find() would return the
    // earlier row while entries() listed both.
    byCode_.emplace(entry.code, &entry);
    // Should two texts ever coincide, the earlier entry wins.
    if (entry.argumentCount == 0) argumentlessByText_.emplace(entry.defaultText, &entry);
  }
}

const NoticeCatalogue& NoticeCatalogue::shared() {
  // The language runs this initialisation once, even when several threads make the first call
  // together.
  static const NoticeCatalogue catalogue;
  return catalogue;
}

std::span<const NoticeEntry> NoticeCatalogue::entries() const { return kEntries; }

// The code must match exactly, including case. An unknown code gives null, which
// RemoteNotice::make() turns into a refusal.
const NoticeEntry* NoticeCatalogue::find(std::string_view code) const {
  const auto found = byCode_.find(code);
  return found == byCode_.end() ? nullptr : found->second;
}

// Compares the whole text: "Mac muted" gives the audio.muted row, but "Opened %@" gives null
// because rows with arguments are not in this index.
const NoticeEntry* NoticeCatalogue::findArgumentlessByText(std::string_view text) const {
  const auto found = argumentlessByText_.find(text);
  return found == argumentlessByText_.end() ? nullptr : found->second;
}

const l10n::TextTable& noticeTexts() {
  // Static, because the function returns a reference that must stay valid after the call.
  static constexpr l10n::TextTable table{"notices", l10n::StringsTable::localizable, kTextKeys};
  return table;
}

}  // namespace tovrane
