#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/decoding_error.h"
#include "l10n/app_language.h"

namespace tovrane {

class Translations;

// A catalogue notice with its arguments: the stable code and values that travel beside a
// user-visible text, so the phone can show that text in its own language. A value exists only
// when make() accepted it.
class RemoteNotice {
 public:
  // No argument may be longer than this, in UTF-8 bytes.
  static constexpr std::size_t kMaxArgumentBytes = 4096;
  // Where argument() cuts a detail text, leaving room for a replacement character.
  static constexpr std::size_t kArgumentCutBytes = 4000;
  // The debug description of a stored notice that the catalogue refuses.
  static constexpr std::string_view kInvalidDescription = "Invalid remote presentation metadata";
  // The keys that carry a notice on a message.
  static constexpr std::string_view kCodeKey = "messageCode";
  static constexpr std::string_view kArgumentsKey = "messageArguments";

  // A notice when the code is in the catalogue, the argument count matches, no argument exceeds
  // kMaxArgumentBytes and a percentage argument is the canonical text of 0...100.
  static std::optional<RemoteNotice> make(std::string_view code,
                                          std::vector<std::string> arguments = {});
  // The notice a message names with "messageCode" and "messageArguments" (absent = none).
  static std::optional<RemoteNotice> fromMessage(const nlohmann::json& message);
  // The notice whose source text this is: an argument-free catalogue text, or the battery
  // status line with a canonical percentage.
  static std::optional<RemoteNotice> fromLegacyText(std::string_view text);
  // Reads the keyed form written by encoded().
  static Decoded<RemoteNotice> decode(const nlohmann::json& encoded);

  // The message with "messageCode" and "messageArguments" set to this notice, replacing earlier
  // values. A value that is not an object is returned unchanged.
  static nlohmann::json attach(nlohmann::json message, const RemoteNotice& notice);
  // The message as it goes to a phone: unchanged when it already names a valid notice, else
  // with the notice of its "message" text attached when that text is a catalogue text.
  static nlohmann::json withNotice(nlohmann::json message);
  // A detail text (typically an error description) made fit to be an argument: its first
  // kArgumentCutBytes bytes, a character broken by the cut replaced by U+FFFD.
  static std::string argument(std::string_view detail);

  const std::string& code() const { return code_; }
  const std::vector<std::string>& arguments() const { return arguments_; }

  // {"code": ..., "arguments": [...]}, keys in that order.
  nlohmann::ordered_json encoded() const;

  // The notice's text in a language, for showing on this computer. Without arguments the
  // translation is returned as it is; with arguments its placeholders are filled.
  std::string text(AppLanguage language) const;
  std::string text(const Translations& translations, AppLanguage language) const;

  bool operator==(const RemoteNotice&) const = default;

 private:
  RemoteNotice(std::string code, std::vector<std::string> arguments)
      : code_(std::move(code)), arguments_(std::move(arguments)) {}

  std::string code_;
  std::vector<std::string> arguments_;
};

}  // namespace tovrane
