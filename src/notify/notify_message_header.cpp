/*
 * Splits a raw message into a lower-cased source name and its payload, or rejects it whole. The
 * header is scanned by grapheme clusters, and what follows its line feed becomes the payload
 * unchanged.
 */
#include "notify/notify_message_header.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "base/utf8.h"

namespace tovrane {
namespace {

constexpr std::string_view kPrefix = "source:";
constexpr std::size_t kMaxNameCharacters = 16;

std::string lowerCased(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

// A character counts as a letter or a number by its first code point.
bool isLetterOrNumber(std::string_view cluster) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(cluster.data());
  std::int32_t i = 0;
  UChar32 c;
  U8_NEXT(bytes, i, static_cast<std::int32_t>(cluster.size()), c);
  return c >= 0 && (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
                    u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE);
}

}  // namespace

std::optional<NotifyMessage> parseNotifyMessage(std::string_view bytes) {
  if (!utf8::isValid(bytes) || !bytes.starts_with(kPrefix)) return std::nullopt;
  std::optional<std::size_t> lineFeed;
  std::size_t offset = 0;
  const bool segmented = utf8::forEachGrapheme(bytes, [&](std::string_view cluster) {
    if (cluster == "\n") {
      lineFeed = offset;
      return false;
    }
    offset += cluster.size();
    return true;
  });
  if (!segmented || !lineFeed || *lineFeed < kPrefix.size()) return std::nullopt;

  // Offsets count bytes: in "source:codex\nhi" the line feed is at 12, so the name is the 5 bytes
  // from 7 and the payload starts at 13.
  std::string name = lowerCased(bytes.substr(kPrefix.size(), *lineFeed - kPrefix.size()));
  std::size_t characters = 0;
  bool wellFormed = true;
  utf8::forEachGrapheme(name, [&](std::string_view cluster) {
    // The limit applies to the lower-cased name that is returned. An empty name has no cluster to
    // check and is accepted.
    wellFormed = ++characters <= kMaxNameCharacters && isLetterOrNumber(cluster);
    return wellFormed;
  });
  if (!wellFormed) return std::nullopt;
  return NotifyMessage{std::move(name), std::string(bytes.substr(*lineFeed + 1))};
}

}  // namespace tovrane
