/*
 * Runs one libcurl transfer on the calling thread so that another thread can stop it. A
 * Cancellation reaches the transfer in two ways: the progress callback asks for its state, and a
 * registered waker ends a poll that is waiting. The caller keeps the easy handle and sets its
 * options before performCancellable borrows it.
 */
#include "reach/p2p/http_transfer.h"

#include <mutex>

#include "reach/p2p/cancellation.h"

namespace tovrane {

namespace {

int abortWhenCancelled(void* cancellation, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A non-zero return makes libcurl abort the transfer.
  return static_cast<Cancellation*>(cancellation)->cancelled() ? 1 : 0;
}

}  // namespace

CurlEasy newCurlEasy() {
  static std::once_flag once;
  // The set-up has to be finished before handles are used on several threads.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return CurlEasy(curl_easy_init(), curl_easy_cleanup);
}

std::string HttpOutcome::failureText() const {
  if (code == CURLE_OK) return "http " + std::to_string(status);
  return "curl " + std::to_string(static_cast<int>(code));
}

HttpOutcome performCancellable(CURL* easy, Cancellation& cancellation) {
  HttpOutcome outcome;
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // libcurl calls the progress function only when this is off.
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, abortWhenCancelled);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &cancellation);
  std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(),
                                                              curl_multi_cleanup);
  if (!multi || curl_multi_add_handle(multi.get(), easy) != CURLM_OK) {
    outcome.code = CURLE_FAILED_INIT;
    return outcome;
  }
  // The progress callback alone would notice a cancellation only at its next call, up to a
  // second later on an idle stream; the wake-up ends the poll at once.
  cancellation.setWaker([m = multi.get()] { curl_multi_wakeup(m); });
  int running = 1;
  while (running > 0 && !cancellation.cancelled()) {
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
    if (running > 0) curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
  }
  // Must come before the multi handle is destroyed, or a late cancel() would wake a freed handle.
  cancellation.setWaker({});
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
    if (message->msg == CURLMSG_DONE) outcome.code = message->data.result;
  }
  // The loop was left early, so no result was read and the code would still say CURLE_OK.
  if (running > 0) outcome.code = CURLE_ABORTED_BY_CALLBACK;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &outcome.status);
  curl_multi_remove_handle(multi.get(), easy);
  outcome.cancelled = cancellation.cancelled();
  return outcome;
}

}  // namespace tovrane
