/*
 * Reduces a sent path to a bare file name and derives numbered variants of a name, measuring
 * length in bytes but cutting at grapheme boundaries.
 */
#include "control/download_name.h"

#include "base/utf8.h"

namespace tovrane {

std::optional<std::string> downloadName(std::string_view sent) {
  if (sent.find('\0') != std::string_view::npos) return std::nullopt;
  while (sent.ends_with('/')) sent.remove_suffix(1);
  if (const auto slash = sent.rfind('/'); slash != std::string_view::npos) {
    sent.remove_prefix(slash + 1);
  }
  // Tested after the slashes are gone, so "a/.." and "/" are refused as well.
  if (sent.empty() || sent == "." || sent == "..") return std::nullopt;
  return std::string(sent);
}

std::string numberedName(const std::string& name, int n, std::size_t maxBytes) {
  if (n <= 1) return name;
  const std::string_view whole = name;
  const std::string suffix = " " + std::to_string(n);
  const auto dot = whole.rfind('.');
  const bool hasExtension = dot != std::string_view::npos && dot != 0;
  std::string_view base = hasExtension ? whole.substr(0, dot) : whole;
  std::string_view extension = hasExtension ? whole.substr(dot) : std::string_view();
  if (base.size() + suffix.size() + extension.size() > maxBytes) {
    // Whole user-perceived characters go, so the name stays readable text.
    if (suffix.size() + extension.size() < maxBytes) {
      // With maxBytes 10, "abcdefgh.txt" and n = 2 leave 10 - 2 - 4 = 4 bytes, giving "abcd
      // 2.txt".
      base = utf8::graphemePrefixWithinBytes(base, maxBytes - suffix.size() - extension.size());
    } else if (suffix.size() < maxBytes) {
      // The cut applies to the whole name, so part of the extension may remain before the number.
      base = utf8::graphemePrefixWithinBytes(whole, maxBytes - suffix.size());
      extension = {};
    }
  }
  return std::string(base) + suffix + std::string(extension);
}

}  // namespace tovrane
