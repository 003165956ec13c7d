/*
 * Decodes one line of an ntfy stream, checking the type of each field before reading it, so that
 * odd input gives nullopt instead of an exception.
 */
#include "reach/p2p/ntfy_line.h"

#include <nlohmann/json.hpp>

namespace tovrane {

std::optional<NtfyMessage> parseNtfyLine(std::string_view line) {
  // With exceptions off, malformed text gives a discarded value, which is not an object either.
  const auto object = nlohmann::json::parse(line, nullptr, false);
  if (!object.is_object()) return std::nullopt;
  const auto event = object.find("event");
  if (event == object.end() || !event->is_string() || event->get<std::string>() != "message") {
    return std::nullopt;
  }
  const auto topic = object.find("topic");
  const auto message = object.find("message");
  if (topic == object.end() || !topic->is_string() || message == object.end() ||
      !message->is_string()) {
    return std::nullopt;
  }
  NtfyMessage parsed{topic->get<std::string>(), message->get<std::string>(), std::nullopt};
  const auto time = object.find("time");
  if (time != object.end() && time->is_number_integer()) {
    if (time->is_number_unsigned()) {
      const auto value = time->get<std::uint64_t>();
      // A larger value does not fit the signed type; the message is then kept without a time.
      if (value <= static_cast<std::uint64_t>(INT64_MAX))
        parsed.time = static_cast<std::int64_t>(value);
    } else {
      parsed.time = time->get<std::int64_t>();
    }
  }
  return parsed;
}

}  // namespace tovrane
