/*
 * Names the lookup keys of the interface texts and declares the functions that turn a key and a
 * language into display text. The keys are themselves readable phrases, nearly all Hungarian, so
 * rewording one changes what is looked up and its translations have to be rekeyed with it.
 * Punctuation counts as well: a key with an ellipsis differs from the same words without one. Keys
 * without a placeholder go to uiText; those with "%@" go to uiFormat, with the arguments in
 * placeholder order.
 */
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "l10n/app_language.h"
#include "l10n/text_table.h"

namespace tovrane {

// The "Host" table keys of the pairing window, the panel and the status menu.
namespace ui_text {

// Pairing window.
inline constexpr std::string_view kPairingWindowTitle = "Tovrane · Csatlakoztatás";
inline constexpr std::string_view kPairingTitle = "Párosítás";
inline constexpr std::string_view kConnectThisDevice = "Csatlakoztatod ezt az eszközt?";
inline constexpr std::string_view kCancel = "Mégse";
inline constexpr std::string_view kRememberedNote =
    "A párosított eszközöket automatikusan megjegyezzük.";
// The code is shown on this computer and typed on the device; kTypePhoneCode is for the opposite
// direction.
inline constexpr std::string_view kTypeThisCode = "Írd be ezt a kódot az eszközön.";
inline constexpr std::string_view kVerifyingPairing = "Párosítás ellenőrzése…";
// Here the device shows the code and the user types it on this computer.
inline constexpr std::string_view kTypePhoneCode = "Írd be az eszközön megjelenő párosítási kódot.";
inline constexpr std::string_view kPairingCodePlaceholder = "Párosítási kód";
// kConnect, kJoin and kConnectHook are three different Hungarian words, so each can have its own
// translation even where another language uses one word for all.
inline constexpr std::string_view kConnect = "Csatlakoztatás";
inline constexpr std::string_view kPairingGrants =
    "A párosítás képernyő-, egér-, billentyűzet- és vágólap-hozzáférést ad ehhez a Machez.";
inline constexpr std::string_view kAccept = "Elfogadom";

// Panel frame.
inline constexpr std::string_view kBack = "Vissza";
inline constexpr std::string_view kSettings = "Beállítások";
inline constexpr std::string_view kReadyForConnection = "Kapcsolatra kész";
inline constexpr std::string_view kPairingInProgress = "Párosítás folyamatban";
// Arguments are strings, so a count has to be turned into text first: "2" gives "2
// csatlakoztatva".
inline constexpr std::string_view kDevicesConnected = "%@ csatlakoztatva";
// Takes two arguments, the version and then the build; swapping them still gives a plausible line
// with the wrong numbers.
inline constexpr std::string_view kVersionLine = "Verzió %@ · Build %@";
// Also the label of the status menu's Ctrl+Q item.
inline constexpr std::string_view kQuit = "Kilépés";

// Main page.
inline constexpr std::string_view kUpdateAvailable = "Új verzió érhető el: %@";
inline constexpr std::string_view kUpdateNow = "Frissítés most";
inline constexpr std::string_view kNoConnectedDevice = "Nincs csatlakoztatott eszköz";
// "Tovranet" is the app's name with the Hungarian object ending, not another name.
inline constexpr std::string_view kOpenAppOnDevice = "Nyisd meg a Tovranet az eszközödön.";
// Also a status menu item. kSearchHint quotes this label word for word, so the two have to change
// together, in the translations as well.
inline constexpr std::string_view kFindDevice = "Eszköz keresése";
inline constexpr std::string_view kSearchingDevices = "Eszközök keresése…";
inline constexpr std::string_view kSearchHint =
    "Az eszközön is nyisd meg az Eszköz keresése lehetőséget.";
inline constexpr std::string_view kNearbyDevices = "Közeli eszközök";
inline constexpr std::string_view kJoin = "Csatlakozás";
inline constexpr std::string_view kContinueOnDevice = "Folytasd a párosítást az eszközön.";
inline constexpr std::string_view kSearchFailed = "A keresés nem sikerült. Próbáld újra.";
inline constexpr std::string_view kPermissionsNeeded = "Engedélyek szükségesek";
inline constexpr std::string_view kAllowInput = "Egér és billentyűzet engedélyezése";
inline constexpr std::string_view kAllowScreenRecording = "Képernyőfelvétel engedélyezése";
inline constexpr std::string_view kRemoteReady = "Távoli kapcsolat előkészítve";
inline constexpr std::string_view kRemoteSetUp = "Távoli kapcsolat beállítása";
inline constexpr std::string_view kOpenTailscale = "Tailscale megnyitása";

// Settings: general.
inline constexpr std::string_view kGeneral = "Általános";
// The one key in this list that is English instead of Hungarian.
inline constexpr std::string_view kLanguage = "Language";
// Also the label of the status menu's checkable item.
inline constexpr std::string_view kLaunchAtLogin = "Indítás bejelentkezéskor";
inline constexpr std::string_view kStayReachable = "Elérhető maradjon alvó kijelzővel";
inline constexpr std::string_view kInternetAccess = "Távoli elérés az internetről";
// The compiler joins the adjacent literals into one key, so the space before the closing quote is
// what separates the two words at the break.
inline constexpr std::string_view kInternetAccessNote =
    "Az eszközöd az internetről közvetlenül, titkosítva elér. Csak a már párosított eszközök "
    "léphetnek be.";
// The argument lands inside the parentheses after the name of the ntfy service, so it is passed
// without any of its own.
inline constexpr std::string_view kRelayNote =
    "A kapcsolat felépítése a nyilvános ntfy szolgáltatáson (%@) keresztül, titkosított "
    "üzenetekkel történik.";

// Settings: updates.
inline constexpr std::string_view kUpdates = "Frissítések";
inline constexpr std::string_view kUpToDate = "Naprakész vagy";
// The status menu shows this item too, but disables it when there is no update controller.
inline constexpr std::string_view kCheckForUpdates = "Frissítések keresése…";
inline constexpr std::string_view kAutomaticChecks = "Automatikus ellenőrzés";
inline constexpr std::string_view kAutomaticDownloads =
    "Frissítések automatikus letöltése és telepítése";
inline constexpr std::string_view kNeverChecked = "Még nem ellenőrizve";
// The time goes in as finished text, since uiFormat does no date formatting.
inline constexpr std::string_view kLastCheck = "Utolsó ellenőrzés: %@";
inline constexpr std::string_view kReplacedInPlace =
    "A frissítés ezt az appot cseréli le a helyén, nem készül másolat.";
// Tells the user that the system's package manager updates the app, where kReplacedInPlace
// describes an update that replaces the app itself.
inline constexpr std::string_view kPackageManagerUpdates =
    "A Tovranet a rendszer csomagkezelője frissíti; az app nem frissíti önmagát.";

// Settings: notifications.
inline constexpr std::string_view kNotifications = "Értesítések az iPhone-ra";
inline constexpr std::string_view kNotificationsNote =
    "A Claude Code és a Codex jelezni tud az iPhone-odnak, ha kész a munka vagy kell a "
    "jóváhagyásod. A telefonon forrásonként be- és kikapcsolható.";
inline constexpr std::string_view kDisconnectHook = "Leválasztás";
inline constexpr std::string_view kConnectHook = "Összekötés";
// The argument opens the sentence: "Codex" gives "Codex összekötve.", followed by the advice to
// restart it for the change to take effect.
inline constexpr std::string_view kHookInstalled =
    "%@ összekötve. Indítsd újra, hogy érvénybe lépjen.";
inline constexpr std::string_view kHookRemoved = "%@ leválasztva.";
// "A(z)" covers both forms of the Hungarian article, because the inserted name may begin with a
// consonant or a vowel.
inline constexpr std::string_view kHookForeignKept =
    "A(z) %@ már használ saját értesítési parancsot, ezt nem írom felül.";
inline constexpr std::string_view kHookFailed = "A(z) %@ beállítását nem sikerült módosítani.";
// The relay does not listen, so no agent is offered a connection.
inline constexpr std::string_view kRelayPathTooLong =
    "Az ügynökök értesítései nem érkezhetnek meg: az értesítési socket útvonala (%@) túl hosszú.";
// For a socket that did not start; kRelayPathTooLong is for a path over the length limit. Both
// take the socket's path as the argument.
inline constexpr std::string_view kRelayNotListening =
    "Az ügynökök értesítései nem érkezhetnek meg: az értesítési socket (%@) nem indult el.";
inline constexpr std::string_view kNotificationsPrivacy =
    "Az értesítés szövege csak a Tovrane titkosított kapcsolatán megy a párosított iPhone-ra, "
    "amíg az kapcsolódva van.";

// Settings: paired devices, about, advanced.
inline constexpr std::string_view kPairedDevices = "Párosított eszközök";
inline constexpr std::string_view kRevokeAccess = "Hozzáférés visszavonása";
inline constexpr std::string_view kAbout = "Névjegy";
inline constexpr std::string_view kRunningCopy = "Futó példány: %@";
inline constexpr std::string_view kWebsite = "Weboldal";
inline constexpr std::string_view kOtherCopies = "Több Tovrane-másolat van a gépen";
inline constexpr std::string_view kCopiesToTrash = "Másolatok a Kukába";
inline constexpr std::string_view kTrashQuestion =
    "Biztosan a Kukába teszed a többi Tovrane-másolatot?";
inline constexpr std::string_view kTrashRestorable = "A Kukából bármikor visszaállíthatók.";
// Only "to the Trash", shorter than kCopiesToTrash, which also names the copies.
inline constexpr std::string_view kMoveToTrash = "Kukába";
inline constexpr std::string_view kAdvanced = "Haladó";
inline constexpr std::string_view kCertificate = "Biztonsági tanúsítvány: %@";
inline constexpr std::string_view kLegacyPairing = "Korábbi appverzió párosítása";
// Tells the user that this code belongs to the older app and that new pairings use the code in the
// pop-up window.
inline constexpr std::string_view kLegacyCodeNote =
    "Ez a kód a régi apphoz tartozik. Az új párosításhoz a felugró ablak kódját használd.";
inline constexpr std::string_view kNewLegacyCode = "Új régi típusú kód";

// Status menu.
inline constexpr std::string_view kOpenTovrane = "Tovrane megnyitása";
// Differs from kSettings only by the ellipsis, which makes it a separate key with its own
// translation.
inline constexpr std::string_view kSettingsMenu = "Beállítások…";
// The full "About Tovrane" for the status menu; kAbout is the bare word.
inline constexpr std::string_view kAboutTovrane = "A Tovrane névjegye";

}  // namespace ui_text

// The same table on each call, valid until the program ends. It lists the keys above in the order
// they are declared.
const l10n::TextTable& uiTexts();

// A "Host" table text in the given language.
std::string uiText(std::string_view key, AppLanguage language);
// The same, with each "%@" replaced by the next argument: data, which a right-to-left language
// gets inside a directional isolate (isolatedData).
std::string uiFormat(std::string_view key, AppLanguage language,
                     std::initializer_list<std::string> arguments);

}  // namespace tovrane
