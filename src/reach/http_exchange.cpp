/*
 * Performs one HTTP request on the calling thread. A single easy handle is driven through curl's
 * multi interface, so the loop can look at the stop and a deadline between steps, while the write
 * callback gathers the body under its cap. The result starts as a time-out and changes only when
 * curl reports the transfer done, so leaving the loop early yields nullopt. Error and redirect
 * statuses are returned as ordinary responses.
 */
#include "reach/http_exchange.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>

#include "reach/exchange_stop.h"

namespace tovrane {

namespace {

// How often a running transfer looks at the stop.
constexpr int kStopCheckMilliseconds = 50;

struct EasyFree {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiFree {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct HeaderListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct Transfer {
  std::string body;
  std::size_t largestBody = 0;
};

// Curl takes a return other than the chunk's length as a failure. The body never exceeds
// largestBody, so the subtraction cannot wrap: with a cap of 1,000 and 900 bytes held, 100 more
// fit and 101 are refused.
std::size_t collectBody(char* data, std::size_t size, std::size_t count, void* context) {
  auto& transfer = *static_cast<Transfer*>(context);
  const std::size_t length = size * count;
  // Refusing the chunk aborts the transfer before the body grows past its cap.
  if (length > transfer.largestBody - transfer.body.size()) return 0;
  transfer.body.append(data, length);
  return length;
}

void initialiseOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::optional<HttpResponse> httpSync(const HttpRequest& request, double timeoutSeconds,
                                     ExchangeStop* stop) {
  if (stop && stop->requested()) return std::nullopt;
  initialiseOnce();
  const std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
  const std::unique_ptr<CURLM, MultiFree> multi(curl_multi_init());
  if (!easy || !multi) return std::nullopt;
  std::unique_ptr<curl_slist, HeaderListFree> headers;
  for (const auto& line : request.headers) {
    curl_slist* appended = curl_slist_append(headers.get(), line.c_str());
    if (!appended) return std::nullopt;
    // The append returns the head of the same list, so ownership is released first; a plain reset
    // would free the list just extended. When the append fails, the old list is still owned and
    // gets freed.
    headers.release();
    headers.reset(appended);
  }
  Transfer transfer{.body = {}, .largestBody = request.largestBody};
  // 2.5 s becomes 2,500 ms. Below one millisecond this is 0, which sets no total limit in curl,
  // and the loop's own deadline ends the transfer.
  const auto timeout = static_cast<long>(timeoutSeconds * 1000);
  CURL* handle = easy.get();
  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http");
  // The asterisk bypasses proxies for every host, including those set in the environment.
  curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeout);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, timeout);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collectBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  if (request.method == "POST") {
    // Curl keeps this pointer without copying, so the request's body must stay unchanged until the
    // transfer ends.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
  } else if (request.method != "GET") {
    // Only the method word changes here; request.body is not sent.
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  curl_multi_add_handle(multi.get(), handle);
  // One second beyond curl's own time-out, so curl normally ends the transfer first.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(timeout) + std::chrono::seconds(1);
  int running = 1;
  CURLcode result = CURLE_OPERATION_TIMEDOUT;
  while (running > 0) {
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
    if (running == 0) {
      int left = 0;
      if (CURLMsg* message = curl_multi_info_read(multi.get(), &left);
          message && message->msg == CURLMSG_DONE) {
        result = message->data.result;
      }
      break;
    }
    if ((stop && stop->requested()) || std::chrono::steady_clock::now() >= deadline) break;
    // Returns early on socket activity; otherwise the wait's length bounds how late a stop is
    // noticed.
    curl_multi_poll(multi.get(), nullptr, 0, kStopCheckMilliseconds, nullptr);
  }
  // The easy handle has to leave the multi handle before either is cleaned up; its response code
  // can still be read afterwards.
  curl_multi_remove_handle(multi.get(), handle);
  if (result != CURLE_OK) return std::nullopt;
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (status == 0) return std::nullopt;
  return HttpResponse{status, std::move(transfer.body)};
}

}  // namespace tovrane
