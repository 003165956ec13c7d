#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovrane {

// One published message of an ntfy JSON stream.
struct NtfyMessage {
  std::string topic;
  std::string message;
  // The relay's own clock at publishing, when it sent one as an integer.
  std::optional<std::int64_t> time;
};

// A stream line that is an object with "event" "message" and string "topic" and "message";
// nullopt for anything else (keep-alives, the "open" event, garbage).
std::optional<NtfyMessage> parseNtfyLine(std::string_view line);

}  // namespace tovrane
