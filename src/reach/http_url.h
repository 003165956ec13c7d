#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovrane {

// An absolute URL as libcurl's URL parser reads it.
struct HttpURL {
  // The whole URL, as libcurl writes it back.
  std::string text;
  // The scheme exactly as written, not lower-cased.
  std::string writtenScheme;
  // The host without the brackets of an IPv6 literal.
  std::string host;
};

// Nothing when the text is not an absolute URL with a host.
std::optional<HttpURL> parseHttpURL(std::string_view text);
// `reference` resolved against `base` (RFC 3986); nothing when either does not parse.
std::optional<HttpURL> resolveHttpURL(std::string_view base, std::string_view reference);

// Plain HTTP on a link-local or private-use address literal, or loopback when allowed: the only
// place a router's documents may come from.
bool isLocalRouterURL(const HttpURL& url, bool allowLoopback);

}  // namespace tovrane
