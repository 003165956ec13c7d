#pragma once

#include <string_view>

#include "l10n/text_table.h"

namespace tovrane {

// The "Host" table keys of the pairing window and the panel.
namespace ui_text {

// Pairing window.
inline constexpr std::string_view kPairingWindowTitle = "Tovrane · Csatlakoztatás";
inline constexpr std::string_view kPairingTitle = "Párosítás";
inline constexpr std::string_view kConnectThisDevice = "Csatlakoztatod ezt az eszközt?";
inline constexpr std::string_view kCancel = "Mégse";
inline constexpr std::string_view kRememberedNote =
    "A párosított eszközöket automatikusan megjegyezzük.";
inline constexpr std::string_view kTypeThisCode = "Írd be ezt a kódot az eszközön.";
inline constexpr std::string_view kVerifyingPairing = "Párosítás ellenőrzése…";
inline constexpr std::string_view kTypePhoneCode = "Írd be az eszközön megjelenő párosítási kódot.";
inline constexpr std::string_view kPairingCodePlaceholder = "Párosítási kód";
inline constexpr std::string_view kConnect = "Csatlakoztatás";
inline constexpr std::string_view kPairingGrants =
    "A párosítás képernyő-, egér-, billentyűzet- és vágólap-hozzáférést ad ehhez a Machez.";
inline constexpr std::string_view kAccept = "Elfogadom";

// Panel.
inline constexpr std::string_view kNoConnectedDevice = "Nincs csatlakoztatott eszköz";
inline constexpr std::string_view kLegacyCodeNote =
    "Ez a kód a régi apphoz tartozik. Az új párosításhoz a felugró ablak kódját használd.";
inline constexpr std::string_view kQuit = "Kilépés";

}  // namespace ui_text

const l10n::TextTable& uiTexts();

}  // namespace tovrane
