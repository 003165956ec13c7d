#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace tovrane {

// What the relay makes of an agent's message: a short title and body for the phone, whether it
// is important, and how many pass per minute.
class NotifyRelayPolicy {
 public:
  // The notification sources a phone may subscribe to.
  static constexpr std::array<std::string_view, 4> knownSources{"claude", "codex", "system",
                                                                "other"};
  static constexpr std::size_t kTitleLimit = 80;
  static constexpr std::size_t kBodyLimit = 240;

  static constexpr bool isKnownSource(std::string_view source) {
    return std::find(knownSources.begin(), knownSources.end(), source) != knownSources.end();
  }
  // The name a notification is delivered under: names outside the known ones become "other".
  static std::string_view deliveredSource(std::string_view parsedName) {
    return isKnownSource(parsedName) ? parsedName : "other";
  }

  struct Content {
    std::string title;
    std::string body;
    bool operator==(const Content&) const = default;
  };

  // Title and body for the phone from the source name as parsed and the payload (plain text or
  // the JSON event an agent hands its hook); nothing when the cleaned body is empty.
  static std::optional<Content> content(std::string_view sourceName, std::string_view payload);
  // Whether a phone that wants important notifications only gets this one.
  static bool isImportant(std::string_view deliveredSource, std::string_view payload);

  // Control and format characters and U+2028 become blanks; runs of blanks collapse and the ends
  // are trimmed; more than `limit` grapheme clusters are cut to limit − 1 and an ellipsis.
  static std::string clean(std::string_view text, std::size_t limit);

  // At most 30 accepted messages in any 60 s, and no exact repeat of the last accepted one
  // within 2 s. Runs on a monotonic clock: on wall time, a clock set back would leave "future"
  // entries that refuse everything until the clock catches up.
  class Limiter {
   public:
    static constexpr std::size_t kPerWindow = 30;
    static constexpr std::chrono::seconds kWindow{60};
    static constexpr std::chrono::seconds kRepeatInterval{2};

    // Whether the message with this key may pass at `now` (monotonic); counts it when it does.
    bool allow(const std::string& key, std::chrono::nanoseconds now);

   private:
    struct Accepted {
      std::string key;
      std::chrono::nanoseconds at;
    };
    std::deque<std::chrono::nanoseconds> times_;
    std::optional<Accepted> last_;
  };
};

}  // namespace tovrane
