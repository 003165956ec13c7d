#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tovrane {

// One entry of the host's event log.
struct HostEvent {
  // The byte limit of an event text.
  static constexpr std::size_t kTextLimit = 120;

  std::int64_t time = 0;  // whole seconds since 1970-01-01 UTC, truncated toward zero
  std::string text;       // normalised by clip(), never empty

  bool operator==(const HostEvent&) const = default;

  // The normalised form of a text: line feeds become blanks, space separators (Unicode Zs) and
  // tabs are trimmed from both ends, and the rest is cut to whole characters (grapheme clusters)
  // within limitBytes. Other line breaks, such as a carriage return, stay. Ill-formed UTF-8
  // becomes U+FFFD first, so the result is always fit for JSON.
  static std::string clip(std::string_view text, std::size_t limitBytes);
};

}  // namespace tovrane
