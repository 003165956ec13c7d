#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovrane {

// One message on the relay's socket: "source:" and a name, a line feed, then the payload.
struct NotifyMessage {
  // Lower-cased; may be empty.
  std::string sourceName;
  std::string payload;
  bool operator==(const NotifyMessage&) const = default;
};

// Nothing when the bytes are not UTF-8, lack the "source:" header or its line feed (a CR LF is
// one character, so it does not end the header), or the name is longer than 16 characters or
// holds anything but letters and numbers.
std::optional<NotifyMessage> parseNotifyMessage(std::string_view bytes);

}  // namespace tovrane
