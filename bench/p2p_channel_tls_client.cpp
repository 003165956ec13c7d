/*
 * Drives an OpenSSL client by hand. What the library writes lands in a memory buffer that flush()
 * empties into the send callback; what arrives waits in incoming_ until feed() moves it to the
 * library's read buffer. Handshake and reading therefore loop: make the TLS call, flush, and feed
 * when it wants input. received() shares incoming_ with the blocking calls under mutex_, but the
 * session and plain_ have no lock, so those calls belong to one thread at a time. The handshake
 * comes first, then hello(), whose token and session ID each ping() repeats.
 */
#include "p2p_channel_tls_client.h"

#include <openssl/bio.h>
#include <openssl/ssl.h>

namespace tovrane::bench {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kLargestMessage = 16384;

}  // namespace

ChannelTlsClient::ChannelTlsClient(std::function<bool(std::string_view)> send)
    : send_(std::move(send)), context_(SSL_CTX_new(TLS_client_method())) {
  SSL_CTX_set_min_proto_version(context_, TLS1_3_VERSION);
  // The phone pins the host's certificate by fingerprint; the benches need not.
  SSL_CTX_set_verify(context_, SSL_VERIFY_NONE, nullptr);
  ssl_ = SSL_new(context_);
  // The session takes ownership of both buffers, so SSL_free in the destructor releases them too.
  SSL_set_bio(ssl_, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
  SSL_set_connect_state(ssl_);
}

ChannelTlsClient::~ChannelTlsClient() {
  SSL_free(ssl_);
  SSL_CTX_free(context_);
}

void ChannelTlsClient::received(std::string_view bytes) {
  {
    std::lock_guard lock(mutex_);
    incoming_.append(bytes);
  }
  arrived_.notify_one();
}

bool ChannelTlsClient::flush() {
  char chunk[kLargestMessage];
  BIO* out = SSL_get_wbio(ssl_);
  // Splits pending output into channel messages: 40,000 bytes go out as 16,384, 16,384 and 7,232.
  // An empty buffer ends the loop and counts as success.
  for (int n; (n = BIO_read(out, chunk, sizeof chunk)) > 0;) {
    if (!send_(std::string_view(chunk, static_cast<std::size_t>(n)))) return false;
  }
  return true;
}

bool ChannelTlsClient::feed(Clock::time_point deadline) {
  std::string bytes;
  {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_until(lock, deadline, [this] { return !incoming_.empty(); })) return false;
    bytes.swap(incoming_);
  }
  BIO_write(SSL_get_rbio(ssl_), bytes.data(), static_cast<int>(bytes.size()));
  return true;
}

bool ChannelTlsClient::handshake(Timeout timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const int result = SSL_do_handshake(ssl_);
    // Flushed before the result is looked at, because the call that completes the handshake also
    // leaves the client's last records to send.
    if (!flush()) return false;
    if (result == 1) return true;
    if (SSL_get_error(ssl_, result) != SSL_ERROR_WANT_READ || !feed(deadline)) return false;
  }
}

bool ChannelTlsClient::sendLine(const nlohmann::json& message) {
  const std::string line = message.dump() + "\n";
  return SSL_write(ssl_, line.data(), static_cast<int>(line.size())) > 0 && flush();
}

std::optional<nlohmann::json> ChannelTlsClient::waitForType(std::string_view type,
                                                            Timeout timeout) {
  const auto deadline = Clock::now() + timeout;
  char chunk[kLargestMessage];
  for (;;) {
    // One read may bring several lines or part of one. Complete lines are taken off in order,
    // those of another type are dropped, and an unfinished tail stays for the next read.
    for (std::size_t end; (end = plain_.find('\n')) != std::string::npos;) {
      const std::string line = plain_.substr(0, end);
      plain_.erase(0, end + 1);
      if (!line.starts_with('{')) continue;
      auto value = nlohmann::json::parse(line, nullptr, false);
      if (value.is_object() && value.value("type", "") == type) return value;
    }
    const int n = SSL_read(ssl_, chunk, sizeof chunk);
    if (n > 0) {
      plain_.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    // The deadline is set once per call, so unrelated messages do not extend the wait.
    if (SSL_get_error(ssl_, n) != SSL_ERROR_WANT_READ || !flush() || !feed(deadline)) {
      return std::nullopt;
    }
  }
}

std::optional<nlohmann::json> ChannelTlsClient::hello(const std::string& token,
                                                      const std::string& clientID,
                                                      Timeout timeout) {
  if (!sendLine({{"type", "hello"}, {"token", token}, {"clientID", clientID}})) return std::nullopt;
  auto ready = waitForType("ready", timeout);
  if (ready) {
    token_ = token;
    sessionID_ = ready->value("sessionID", "");
  }
  return ready;
}

bool ChannelTlsClient::ping(Timeout timeout) {
  return sendLine({{"type", "ping"},
                   {"token", token_},
                   {"sessionID", sessionID_},
                   {"requestSequence", ++sequence_}}) &&
         waitForType("pong", timeout).has_value();
}

}  // namespace tovrane::bench
