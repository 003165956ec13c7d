#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <unordered_map>

#include "l10n/text_table.h"

namespace tovrane {

// The notice codes the phone understands, one constant per catalogue entry.
namespace notice_code {
inline constexpr std::string_view kPairExpired = "pair.expired";
inline constexpr std::string_view kPairRateLimit = "pair.rateLimit";
inline constexpr std::string_view kPairAttemptLimit = "pair.attemptLimit";
inline constexpr std::string_view kPairStorage = "pair.storage";
inline constexpr std::string_view kPairInvalid = "pair.invalid";
inline constexpr std::string_view kPairRequired = "pair.required";
inline constexpr std::string_view kCommandInvalid = "command.invalid";
inline constexpr std::string_view kFileCooldown = "file.cooldown";
inline constexpr std::string_view kScreenPermission = "screen.permission";
inline constexpr std::string_view kScreenStarting = "screen.starting";
inline constexpr std::string_view kClipboardCopied = "clipboard.copied";
inline constexpr std::string_view kInputPermission = "input.permission";
inline constexpr std::string_view kErrorUnknown = "error.unknown";
inline constexpr std::string_view kMediaFailedDefault = "media.failedDefault";
inline constexpr std::string_view kMediaOpen = "media.open";
inline constexpr std::string_view kWindowMissing = "window.missing";
inline constexpr std::string_view kWindowBounds = "window.bounds";
inline constexpr std::string_view kDisplayMissing = "display.missing";
inline constexpr std::string_view kWindowUnsupported = "window.unsupported";
inline constexpr std::string_view kWindowArranged = "window.arranged";
inline constexpr std::string_view kAppMissing = "app.missing";
inline constexpr std::string_view kFileInvalid = "file.invalid";
inline constexpr std::string_view kRestDisabled = "rest.disabled";
inline constexpr std::string_view kRestReady = "rest.ready";
inline constexpr std::string_view kDisplayAwake = "display.awake";
inline constexpr std::string_view kDisplayWakeFailed = "display.wakeFailed";
inline constexpr std::string_view kAudioMuted = "audio.muted";
inline constexpr std::string_view kAudioRestored = "audio.restored";
inline constexpr std::string_view kAudioUnavailable = "audio.unavailable";
inline constexpr std::string_view kAudioUnsupported = "audio.unsupported";
inline constexpr std::string_view kAudioFailed = "audio.failed";
inline constexpr std::string_view kPhotoInvalid = "photo.invalid";
inline constexpr std::string_view kPhotoLarge = "photo.large";
inline constexpr std::string_view kPhotoDisconnected = "photo.disconnected";
inline constexpr std::string_view kPhotoBusy = "photo.busy";
inline constexpr std::string_view kPhotoTimeout = "photo.timeout";
inline constexpr std::string_view kPhotoPermission = "photo.permission";
inline constexpr std::string_view kPhotoFocusChanged = "photo.focusChanged";
inline constexpr std::string_view kPhotoSecure = "photo.secure";
inline constexpr std::string_view kMacAvailable = "mac.available";
inline constexpr std::string_view kWidgetDone = "widget.done";
inline constexpr std::string_view kWidgetMuted = "widget.muted";
inline constexpr std::string_view kWidgetCredentials = "widget.credentials";
inline constexpr std::string_view kWidgetUnavailable = "widget.unavailable";
inline constexpr std::string_view kWidgetCertificate = "widget.certificate";
inline constexpr std::string_view kWidgetProtocol = "widget.protocol";
inline constexpr std::string_view kWidgetTimeout = "widget.timeout";
inline constexpr std::string_view kWidgetVolumeUnsupported = "widget.volumeUnsupported";
inline constexpr std::string_view kScreenConnecting = "screen.connecting";
inline constexpr std::string_view kScreenUnavailable = "screen.unavailable";
inline constexpr std::string_view kFileSaved = "file.saved";
inline constexpr std::string_view kFileFailed = "file.failed";
inline constexpr std::string_view kAppOpened = "app.opened";
inline constexpr std::string_view kAppFailed = "app.failed";
inline constexpr std::string_view kMediaPlayPause = "media.playPause";
inline constexpr std::string_view kMediaNext = "media.next";
inline constexpr std::string_view kMediaPrevious = "media.previous";
inline constexpr std::string_view kMediaFailed = "media.failed";
inline constexpr std::string_view kScreenCaptureFailed = "screen.captureFailed";
inline constexpr std::string_view kScreenInterrupted = "screen.interrupted";
inline constexpr std::string_view kMacBatteryAC = "mac.batteryAC";
inline constexpr std::string_view kMacBatteryDC = "mac.batteryDC";
inline constexpr std::string_view kWidgetVolume = "widget.volume";
}  // namespace notice_code

// How a notice's arguments are checked beyond their count and size.
enum class NoticeArgumentKind {
  text,          // any text
  wholePercent,  // the canonical decimal text of an integer 0...100 ("0" ... "100")
};

struct NoticeEntry {
  std::string_view code;
  std::size_t argumentCount;
  // The source-language text: "%@" stands for an argument, "%%" for a percent sign. It is also
  // the translation key of the notice.
  std::string_view defaultText;
  NoticeArgumentKind argumentKind = NoticeArgumentKind::text;
};

// The fixed table of notices the host sends to phones. Built once on first use and read-only
// afterwards, so it may be read from any thread.
class NoticeCatalogue {
 public:
  static const NoticeCatalogue& shared();

  // Every entry, in catalogue order.
  std::span<const NoticeEntry> entries() const;
  const NoticeEntry* find(std::string_view code) const;
  // The entry without arguments whose default text is exactly this text.
  const NoticeEntry* findArgumentlessByText(std::string_view text) const;

 private:
  NoticeCatalogue();

  std::unordered_map<std::string_view, const NoticeEntry*> byCode_;
  std::unordered_map<std::string_view, const NoticeEntry*> argumentlessByText_;
};

// The notice texts as translation keys of the default table.
const l10n::TextTable& noticeTexts();

}  // namespace tovrane
