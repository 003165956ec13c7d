#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

namespace tovrane {

class Cancellation;

using CurlEasy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// A new easy handle, after the library's one-time set-up; null when libcurl fails.
CurlEasy newCurlEasy();

struct HttpOutcome {
  // CURLE_OK when the transfer ran to its end, whatever the status.
  CURLcode code = CURLE_OK;
  // The HTTP status; 0 when no HTTP response came.
  long status = 0;
  bool cancelled = false;

  // "http" and the status for a completed request, else "curl" and libcurl's code.
  std::string failureText() const;
};

// Runs the prepared transfer to its end on the calling thread. A cancellation interrupts it at
// once, whether it is connecting, waiting or streaming.
HttpOutcome performCancellable(CURL* easy, Cancellation& cancellation);

}  // namespace tovrane
