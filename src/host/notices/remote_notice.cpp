/*
 * Creates, reads and renders notices, each a catalogue code with its arguments. Input from JSON
 * passes through make(), which checks it against the catalogue; plain texts are matched to a
 * catalogue row or to the older battery lines. withNotice() joins these paths by adding a code and
 * arguments to a message that carries only a known text. text() goes the other way, from the code
 * to a translated sentence.
 */
#include "host/notices/remote_notice.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/utf8.h"
#include "base/keyed_json_reader.h"
#include "host/notices/notice_catalogue.h"
#include "l10n/translations.h"

namespace tovrane {
namespace {

// "0" ... "100": digits only, no sign, no leading zero.
bool isWholePercent(std::string_view text) {
  if (text.empty() || text.size() > 3) return false;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  if (text.size() > 1 && text.front() == '0') return false;
  // One or two digits are at most 99, so only a three-digit text needs comparing: "100" passes and
  // "101" fails.
  return text.size() < 3 || text == "100";
}

bool argumentsFit(const NoticeEntry& entry, const std::vector<std::string>& arguments) {
  if (arguments.size() != entry.argumentCount) return false;
  return std::all_of(arguments.begin(), arguments.end(), [&](const std::string& argument) {
    // The limit counts bytes, not characters, and an argument above it is refused rather than
    // shortened.
    if (argument.size() > RemoteNotice::kMaxArgumentBytes) return false;
    return entry.argumentKind != NoticeArgumentKind::wholePercent || isWholePercent(argument);
  });
}

// The host's older battery status lines, which phones know by their notice codes.
constexpr std::string_view kBatteryPrefix = "Akkumulátor: ";
struct BatterySuffix {
  std::string_view suffix;
  std::string_view code;
};
constexpr std::array kBatterySuffixes{
    BatterySuffix{"% · Töltőn", notice_code::kMacBatteryAC},
    BatterySuffix{"% · Akkumulátoron", notice_code::kMacBatteryDC},
};

}  // namespace

// Returns nullopt for an unknown code, a wrong argument count or an argument that does not fit its
// kind.
std::optional<RemoteNotice> RemoteNotice::make(std::string_view code,
                                               std::vector<std::string> arguments) {
  const NoticeEntry* entry = NoticeCatalogue::shared().find(code);
  if (entry == nullptr || !argumentsFit(*entry, arguments)) return std::nullopt;
  return RemoteNotice(std::string(entry->code), std::move(arguments));
}

std::optional<RemoteNotice> RemoteNotice::fromMessage(const nlohmann::json& message) {
  if (!message.is_object()) return std::nullopt;
  const auto code = message.find(kCodeKey);
  if (code == message.end() || !code->is_string()) return std::nullopt;
  std::vector<std::string> arguments;
  // A missing list counts as no arguments, which suits codes with a count of 0; make() refuses it
  // for the others.
  if (const auto found = message.find(kArgumentsKey); found != message.end()) {
    if (!found->is_array()) return std::nullopt;
    arguments.reserve(found->size());
    for (const nlohmann::json& argument : *found) {
      if (!argument.is_string()) return std::nullopt;
      arguments.push_back(argument.get<std::string>());
    }
  }
  return make(code->get_ref<const std::string&>(), std::move(arguments));
}

std::optional<RemoteNotice> RemoteNotice::fromLegacyText(std::string_view text) {
  if (const NoticeEntry* entry = NoticeCatalogue::shared().findArgumentlessByText(text)) {
    // Indexed rows take no arguments, so the empty list fits without going through make().
    return RemoteNotice(std::string(entry->code), {});
  }
  if (!text.starts_with(kBatteryPrefix)) return std::nullopt;
  const std::string_view rest = text.substr(kBatteryPrefix.size());
  for (const BatterySuffix& battery : kBatterySuffixes) {
    // "Akkumulátor: 85% · Töltőn" leaves "85% · Töltőn" after the prefix and "85" after the
    // suffix, giving mac.batteryAC with "85".
    if (!rest.ends_with(battery.suffix)) continue;
    const std::string_view number = rest.substr(0, rest.size() - battery.suffix.size());
    // Only the canonical text maps: "085" or "+5" would not survive the phone's round trip.
    if (isWholePercent(number)) return make(battery.code, {std::string(number)});
  }
  return std::nullopt;
}

Decoded<RemoteNotice> RemoteNotice::decode(const nlohmann::json& encoded) {
  KeyedJsonReader reader(encoded);
  std::string code = reader.requiredString("code");
  std::vector<std::string> arguments = reader.requiredStringArray("arguments");
  // Checked before make(), so a missing or mistyped field is reported as the reader's own error.
  if (reader.error()) return *reader.error();
  std::optional<RemoteNotice> notice = make(code, std::move(arguments));
  if (!notice) {
    // The error names "code" even when it was the arguments that did not fit.
    return DecodingError{DecodingError::Kind::dataCorrupted, "code",
                         std::string(kInvalidDescription)};
  }
  return *std::move(notice);
}

nlohmann::json RemoteNotice::attach(nlohmann::json message, const RemoteNotice& notice) {
  if (!message.is_object()) return message;
  // Assignment replaces a code or argument list already in the message; its other keys stay.
  message[kCodeKey] = notice.code_;
  message[kArgumentsKey] = notice.arguments_;
  return message;
}

nlohmann::json RemoteNotice::withNotice(nlohmann::json message) {
  // A valid notice already in the message wins over its text. An invalid one does not count and is
  // overwritten if the text is recognised.
  if (fromMessage(message)) return message;
  if (!message.is_object()) return message;
  const auto text = message.find("message");
  if (text == message.end() || !text->is_string()) return message;
  if (std::optional<RemoteNotice> notice = fromLegacyText(text->get_ref<const std::string&>())) {
    return attach(std::move(message), *notice);
  }
  return message;
}

// Shortens free text ahead of make(), which would refuse an overlong argument.
std::string RemoteNotice::argument(std::string_view detail) {
  return utf8::prefixBytesReplacingBroken(detail, kArgumentCutBytes);
}

// Writes the list even when it is empty, because decode() requires both keys.
nlohmann::ordered_json RemoteNotice::encoded() const {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["code"] = code_;
  object["arguments"] = arguments_;
  return object;
}

std::string RemoteNotice::text(AppLanguage language) const {
  return text(Translations::shared(), language);
}

std::string RemoteNotice::text(const Translations& translations, AppLanguage language) const {
  // Every value was made by make(), so its code is in the catalogue.
  const std::string_view key = NoticeCatalogue::shared().find(code_)->defaultText;
  std::string translated = translations.lookup(l10n::StringsTable::localizable, key, language);
  // Without arguments the translation is returned as it stands, with no placeholder or "%%"
  // handling.
  if (arguments_.empty()) return translated;
  return formatPlaceholders(translated, arguments_);
}

}  // namespace tovrane
