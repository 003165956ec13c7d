/*
 * Reads URLs through libcurl's URL API and decides whether one points at a router on the local
 * network. Parsing and resolving share one path: setURL loads a handle, and describe reads the
 * pieces back into an HttpURL. The scheme is cut from the caller's own text, because
 * isLocalRouterURL compares its exact spelling.
 */
#include "reach/http_url.h"

#include <curl/curl.h>

#include <memory>

#include "reach/address_class.h"

namespace tovrane {

namespace {

struct URLHandleFree {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using URLHandle = std::unique_ptr<CURLU, URLHandleFree>;

std::optional<std::string> part(CURLU* handle, CURLUPart which) {
  char* text = nullptr;
  // libcurl allocates the text, so it is copied and then released with curl_free.
  if (curl_url_get(handle, which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
  std::string copy(text);
  curl_free(text);
  return copy;
}

// libcurl's reader stops at a NUL, so texts that hold one never parse.
bool setURL(CURLU* handle, std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return false;
  return curl_url_set(handle, CURLUPART_URL, std::string(text).c_str(),
                      CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
}

std::optional<HttpURL> describe(CURLU* handle, std::string_view written) {
  auto text = part(handle, CURLUPART_URL);
  auto host = part(handle, CURLUPART_HOST);
  if (!text || !host || host->empty()) return std::nullopt;
  // "[fe80::1]" becomes "fe80::1".
  if (host->size() > 2 && host->front() == '[' && host->back() == ']') {
    *host = host->substr(1, host->size() - 2);
  }
  const std::size_t colon = written.find(':');
  std::string scheme(colon == std::string_view::npos ? std::string_view{} : written.substr(0, colon));
  return HttpURL{std::move(*text), std::move(scheme), std::move(*host)};
}

}  // namespace

std::optional<HttpURL> parseHttpURL(std::string_view text) {
  URLHandle handle(curl_url());
  if (!handle || !setURL(handle.get(), text)) return std::nullopt;
  return describe(handle.get(), text);
}

std::optional<HttpURL> resolveHttpURL(std::string_view base, std::string_view reference) {
  URLHandle handle(curl_url());
  // Order matters: libcurl resolves the second URL against the one already in the handle. With a
  // base path of /a/b.xml, the reference c.xml gives /a/c.xml.
  if (!handle || !setURL(handle.get(), base) || !setURL(handle.get(), reference)) {
    return std::nullopt;
  }
  // The scheme as written is the reference's own when it has one, else the base's.
  auto resolved = describe(handle.get(), base);
  if (!resolved) return std::nullopt;
  // A relative reference does not parse on its own, and then the base's scheme stays.
  const auto absolute = parseHttpURL(reference);
  if (absolute) resolved->writtenScheme = absolute->writtenScheme;
  return resolved;
}

bool isLocalRouterURL(const HttpURL& url, bool allowLoopback) {
  // The comparison is case-sensitive, so "HTTP" is refused too.
  if (url.writtenScheme != "http") return false;
  switch (classifyAddress(url.host)) {
    case AddressClass::linkLocal:
    case AddressClass::privateUse:
      return true;
    case AddressClass::loopback:
      return allowLoopback;
    default:
      return false;
  }
}

}  // namespace tovrane
