/*
 * Publishes to an ntfy server and follows its topics, with a thread for each publish and each
 * subscription. A subscription's StreamTask connects, cuts the body into lines, hands the messages
 * to the handler and reconnects with growing pauses until it is cancelled. A publish makes a
 * limited number of POSTs and reports through its callback. Threads are stopped through a shared
 * Cancellation, which has to be cancelled before the thread is joined, because a healthy stream
 * has no end of its own.
 */
#include "reach/p2p/ntfy_relay.h"

#include <cmath>

#include "reach/p2p/http_transfer.h"
#include "reach/p2p/ntfy_line.h"

namespace tovrane {

namespace {

// Used after a stream that did connect, however long the pauses had grown before.
constexpr std::chrono::seconds kPauseAfterStream{1};
// A stream line longer than this is no message of ours; it is skipped up to its end.
constexpr std::size_t kLongestLine = 65536;
// How far the relay's clock may stand from this computer's and still be taken.
constexpr double kLargestRelayClockGap = 24 * 3600;

// Reporting the full size tells libcurl that the data was taken; a smaller count would fail the
// transfer.
std::size_t discardBody(char*, std::size_t size, std::size_t count, void*) { return size * count; }

std::chrono::milliseconds seconds(int count) { return std::chrono::seconds(count); }

// One subscription's stream task; it owns its state and runs until cancelled.
class StreamTask {
 public:
  StreamTask(std::shared_ptr<const NtfyRelay::Options> options, std::vector<std::string> topics,
             double since, P2PRelay::MessageHandler onMessage,
             std::shared_ptr<Cancellation> cancellation)
      : options_(std::move(options)),
        topics_(std::move(topics)),
        since_(since),
        onMessage_(std::move(onMessage)),
        cancellation_(std::move(cancellation)) {}

  // Without a connection the pause doubles: 1 s, 2 s, 4 s and so on, up to kLongestReconnectDelay.
  // After a stream that connected it is 1 s again, and a failure right after that waits 2 s.
  void run() {
    std::chrono::milliseconds delay = seconds(1);
    while (!cancellation_->cancelled()) {
      // Half a line left from a broken stream must not be joined to the first line of the next
      // one.
      connected_ = false;
      pending_.clear();
      skippingLine_ = false;
      const HttpOutcome outcome = connectOnce();
      // Checked before logging, since a cancellation is not a relay error.
      if (outcome.cancelled) return;
      std::chrono::milliseconds pause = delay;
      if (connected_) {
        if (outcome.code != CURLE_OK) log("relay error: " + outcome.failureText());
        pause = kPauseAfterStream;
      } else {
        log("relay error: " + outcome.failureText());
      }
      if (!options_->pause(pause, *cancellation_)) return;
      delay = std::min<std::chrono::milliseconds>(2 * pause, NtfyRelay::kLongestReconnectDelay);
    }
  }

 private:
  HttpOutcome connectOnce() {
    CurlEasy easy = newCurlEasy();
    if (!easy) return HttpOutcome{CURLE_FAILED_INIT, 0, cancellation_->cancelled()};
    // Built anew for each connection, because since_ moves on with the messages received.
    const std::string url = NtfyRelay::subscribeURL(options_->base, topics_, since_);
    CURL* handle = easy.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    // The idle limit: a stream that brings nothing for 120 s is dead (the server's keep-alives
    // come far more often). A total time-out would end every healthy stream.
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, long{NtfyRelay::kStreamIdleLimit.count()});
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, long{NtfyRelay::kStreamIdleLimit.count()});
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &StreamTask::onHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &StreamTask::onBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(handle, CURLOPT_PRIVATE, this);
    // Kept for onHeader, which runs inside the transfer and asks for the status; the handle is
    // gone once this function returns.
    handle_ = handle;
    return performCancellable(handle, *cancellation_);
  }

  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self) {
    auto* task = static_cast<StreamTask*>(self);
    const std::string_view line(data, size * count);
    // libcurl delivers one header line per call, and the blank one ends a response's headers. An
    // interim or error response has such a line as well, so only status 200 counts as connected.
    if (line == "\r\n" || line == "\n") {
      long status = 0;
      curl_easy_getinfo(task->handle_, CURLINFO_RESPONSE_CODE, &status);
      if (status == 200) {
        task->connected_ = true;
        task->log("relay connected");
      }
    }
    return size * count;
  }

  static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self) {
    auto* task = static_cast<StreamTask*>(self);
    const std::size_t length = size * count;
    // The body of an error response is swallowed instead of being read as messages.
    if (!task->connected_) return discardBody(data, size, count, self);
    // Taking 0 bytes of a non-empty block makes libcurl end the transfer.
    if (task->cancellation_->cancelled()) return 0;
    std::string_view rest(data, length);
    while (!rest.empty()) {
      // Blocks do not end where lines do. If one brings "ab" and the next "c\nd", the line "abc"
      // is handled and "d" stays pending for the block after.
      const auto newline = rest.find('\n');
      const auto piece = rest.substr(0, newline);
      if (!task->skippingLine_) {
        // Tested before appending, so pending_ never exceeds 65536 bytes; a line of exactly that
        // length is still taken.
        if (task->pending_.size() + piece.size() > kLongestLine) {
          task->pending_.clear();
          task->skippingLine_ = true;
        } else {
          task->pending_.append(piece);
        }
      }
      if (newline == std::string_view::npos) break;
      if (!task->skippingLine_) task->handleLine(task->pending_);
      task->pending_.clear();
      task->skippingLine_ = false;
      rest.remove_prefix(newline + 1);
      // The handler may have cancelled the subscription; the lines left in this block are then
      // dropped.
      if (task->cancellation_->cancelled()) return 0;
    }
    return length;
  }

  void handleLine(const std::string& line) {
    auto message = parseNtfyLine(line);
    if (!message) return;
    // The relay's own clock when it gives one: with this computer's clock ahead of the relay's,
    // the receipt time would make a reconnection skip messages posted in between. A relay time
    // far from this computer's is no clock at all; the last believable one stays.
    const double now = options_->clock->wallSecondsSince1970();
    if (!message->time) {
      since_ = now;
    } else if (const auto relayTime = static_cast<double>(*message->time);
               std::abs(relayTime - now) <= kLargestRelayClockGap) {
      // A relay time 90000 s away exceeds the gap of 86400 s and leaves since_ as it was, but the
      // message is still delivered.
      since_ = relayTime;
    }
    // Runs on the stream's thread, so a slow handler holds up the stream.
    onMessage_(message->topic, message->message);
  }

  void log(const std::string& text) const {
    if (options_->log) options_->log(text);
  }

  std::shared_ptr<const NtfyRelay::Options> options_;
  const std::vector<std::string> topics_;
  // Where the next connection resumes, in seconds since 1970; after construction only the stream's
  // thread touches it.
  double since_;
  const P2PRelay::MessageHandler onMessage_;
  const std::shared_ptr<Cancellation> cancellation_;
  CURL* handle_ = nullptr;
  bool connected_ = false;
  std::string pending_;
  bool skippingLine_ = false;
};

// Ties the stream's thread to the subscription's lifetime: once the destructor returns, the
// handler no longer runs. The exception is a subscription destroyed inside its own handler, where
// the thread is detached and ends by itself after the handler returns.
class ThreadSubscription final : public P2PSubscription {
 public:
  ThreadSubscription(std::thread thread, std::shared_ptr<Cancellation> cancellation)
      : thread_(std::move(thread)), cancellation_(std::move(cancellation)) {}
  ~ThreadSubscription() override {
    cancel();
    joinUnlessSelf(thread_);
  }
  void cancel() override { cancellation_->cancel(); }

 private:
  std::thread thread_;
  std::shared_ptr<Cancellation> cancellation_;
};

// One publish: up to three POSTs; nullopt on success, else the failure's text.
std::optional<std::string> publishWithRetries(const NtfyRelay::Options& options,
                                              const std::string& topic, const std::string& message,
                                              Cancellation& cancellation) {
  // The text reported when no attempt gets as far as having a handle.
  std::string lastFailure = "curl " + std::to_string(static_cast<int>(CURLE_FAILED_INIT));
  // Any status outside 200 to 299 is tried again, a 404 just like a network failure.
  for (int attempt = 0; attempt < NtfyRelay::kPublishAttempts; ++attempt) {
    CurlEasy easy = newCurlEasy();
    bool hardStatus = false;
    if (easy) {
      const std::string url = options.base + "/" + topic;
      std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
          curl_slist_append(nullptr, "Content-Type: text/plain"), curl_slist_free_all);
      curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
      curl_easy_setopt(easy.get(), CURLOPT_POST, 1L);
      // libcurl does not copy the body, so `message` must stay unchanged during the transfer. The
      // size is given explicitly, so a NUL inside does not cut it short.
      curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, message.data());
      curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(message.size()));
      curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());
      curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT, long{NtfyRelay::kPublishTimeout.count()});
      curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, discardBody);
      const HttpOutcome outcome = performCancellable(easy.get(), cancellation);
      if (outcome.cancelled) return "cancelled";
      if (outcome.code == CURLE_OK && outcome.status >= 200 && outcome.status <= 299) {
        return std::nullopt;
      }
      lastFailure = outcome.failureText();
      hardStatus = outcome.code == CURLE_OK && (outcome.status == 429 || outcome.status >= 500);
    }
    // After a refusal by an overloaded server a cancellation ends the publish; after any other
    // failure it only shortens the pause (the next attempt then ends at once).
    if (!options.pause(seconds(attempt + 1), cancellation) && hardStatus) return "cancelled";
  }
  return lastFailure;
}

}  // namespace

// A thread cannot join itself, and destroying a std::thread that is still joinable ends the
// program, so a call from the thread itself detaches it. This happens when a callback destroys the
// object that owns its thread.
void joinUnlessSelf(std::thread& thread) {
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();
  } else {
    thread.join();
  }
}

NtfyRelay::NtfyRelay(Options options)
    : options_(std::make_shared<const Options>(std::move(options))) {}

// All publishes are cancelled before the first join, so they wind down together and not one after
// another. The joins run without the lock, because a completion callback that is still running may
// call publish, which takes it.
NtfyRelay::~NtfyRelay() {
  std::vector<Worker> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(publishes_);
  }
  for (auto& worker : workers) worker.cancellation->cancel();
  for (auto& worker : workers) joinUnlessSelf(worker.thread);
}

void NtfyRelay::publish(std::string topic, std::string message, PublishDone done) {
  // The cancellation and the finished flag are shared by the list entry and the thread. The thread
  // also holds the options but not `this`, so it can outlive the relay when detached.
  Worker worker{{}, std::make_shared<Cancellation>(), std::make_shared<std::atomic<bool>>(false)};
  worker.thread = std::thread([options = options_, topic = std::move(topic),
                               message = std::move(message), done = std::move(done),
                               cancellation = worker.cancellation, finished = worker.finished] {
    const auto failure = publishWithRetries(*options, topic, message, *cancellation);
    // Called on the publish's own thread, before the flag is set, so a worker found finished has
    // its callback behind it and is joined quickly.
    if (done) done(failure);
    finished->store(true);
  });
  std::vector<Worker> finishedWorkers;
  {
    std::lock_guard lock(mutex_);
    for (auto it = publishes_.begin(); it != publishes_.end();) {
      // Each publish clears out the finished ones, which keeps the list from growing with every
      // message sent.
      if (it->finished->load()) {
        finishedWorkers.push_back(std::move(*it));
        it = publishes_.erase(it);
      } else {
        ++it;
      }
    }
    publishes_.push_back(std::move(worker));
  }
  for (auto& finishedWorker : finishedWorkers) joinUnlessSelf(finishedWorker.thread);
}

std::unique_ptr<P2PSubscription> NtfyRelay::subscribe(std::vector<std::string> topics, double since,
                                                      MessageHandler onMessage) {
  auto cancellation = std::make_shared<Cancellation>();
  auto task = std::make_shared<StreamTask>(options_, std::move(topics), since, std::move(onMessage),
                                           cancellation);
  // The thread shares ownership of the task, which keeps its state alive even when the thread is
  // detached.
  std::thread thread([task] { task->run(); });
  return std::make_unique<ThreadSubscription>(std::move(thread), std::move(cancellation));
}

std::string NtfyRelay::subscribeURL(const std::string& base, const std::vector<std::string>& topics,
                                    double since) {
  std::string url = base + "/";
  for (std::size_t i = 0; i < topics.size(); ++i) {
    if (i > 0) url += ",";
    url += topics[i];
  }
  const auto whole = static_cast<std::int64_t>(std::trunc(since));
  // Asks from two seconds earlier: 1000.9 becomes 1000 and then 998. The overlap catches messages
  // posted around the break, at the price that a handler may see a message twice.
  return url + "/json?since=" + std::to_string(whole - 2);
}

}  // namespace tovrane
