#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tovrane {

class ExchangeStop;

struct HttpRequest {
  // "GET" or "POST".
  std::string method = "GET";
  std::string url{};
  // Whole header lines, "Name: value".
  std::vector<std::string> headers{};
  std::string body{};
  // A body that grows beyond this ends the transfer at its first byte too many.
  std::size_t largestBody = 0;
  bool operator==(const HttpRequest&) const = default;
};

struct HttpResponse {
  long status = 0;
  std::string body{};
  bool operator==(const HttpResponse&) const = default;
};

// One plain request to a router: no proxy (a desktop proxy must not carry it), no redirect,
// no cookie or cache. Returns within the time-out plus 1 s; a stop ends it early.
std::optional<HttpResponse> httpSync(const HttpRequest& request, double timeoutSeconds,
                                     ExchangeStop* stop = nullptr);

}  // namespace tovrane
