#pragma once

#include <string>
#include <string_view>

#include "l10n/app_language.h"
#include "l10n/text_table.h"

namespace tovrane {

class Translations;

// The host's status line: the texts it publishes, and the "Host" table keys that translate them.
namespace status_text {

// Whole texts, translated as a whole.
inline constexpr std::string_view kStarting = "Indítás…";
inline constexpr std::string_view kReachableOnLocalNetwork = "Elérhető a helyi hálózaton";
inline constexpr std::string_view kApproveLoginItem =
    "Az automatikus indulást a Rendszerbeállítások Bejelentkezési elemek részében hagyhatod "
    "jóvá.";
inline constexpr std::string_view kStartsAtLogin = "A Tovrane bejelentkezéskor is elindul.";
inline constexpr std::string_view kStartManually = "A Tovranet kézzel kell elindítani.";

// Prefixes of error texts: the prefix, then the error's own description.
inline constexpr std::string_view kStartupErrorPrefix = "Indítási hiba: ";
inline constexpr std::string_view kNetworkErrorPrefix = "Hálózati hiba: ";
inline constexpr std::string_view kLoginItemErrorPrefix =
    "Az automatikus indulás nem állítható be: ";
// Their translation formats.
inline constexpr std::string_view kStartupErrorFormat = "Indítási hiba: %@";
inline constexpr std::string_view kNetworkErrorFormat = "Hálózati hiba: %@";
inline constexpr std::string_view kLoginItemErrorFormat =
    "Az automatikus indulás nem állítható be: %@";

// The expired-certificate reason as it follows a prefix, and the key that translates it.
inline constexpr std::string_view kCertificateExpiredReason = "a biztonsági tanúsítvány lejárt.";
inline constexpr std::string_view kCertificateExpired = "A biztonsági tanúsítvány lejárt.";

// The first row of the language picker.
inline constexpr std::string_view kSystemLanguageChoice = "System";

}  // namespace status_text

// The "Host" table keys of the status line and the language picker.
const l10n::TextTable& statusTexts();

// The status text in the given language: a known prefix keeps the error description after it
// (only the expired-certificate reason is translated) inside the prefix's translated format; a
// whole text is translated; anything else is returned unchanged.
std::string localizedStatusText(const Translations& translations, std::string_view status,
                                AppLanguage language);

}  // namespace tovrane
