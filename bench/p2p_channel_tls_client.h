// The phone's TLS 1.3 session with the host over a data channel, as the P2P benches run it:
// OpenSSL on memory buffers, its records sent as channel messages of at most 16 KiB. Blocking,
// with a time-out on every wait; bytes from the channel come in through received() on any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace tovrane::bench {

class ChannelTlsClient {
 public:
  using Timeout = std::chrono::milliseconds;

  // `send` puts one message on the channel.
  explicit ChannelTlsClient(std::function<bool(std::string_view)> send);
  ~ChannelTlsClient();
  ChannelTlsClient(const ChannelTlsClient&) = delete;
  ChannelTlsClient& operator=(const ChannelTlsClient&) = delete;

  void received(std::string_view bytes);

  bool handshake(Timeout timeout);
  // "hello" as the paired device; the "ready" reply, whose session later commands carry.
  std::optional<nlohmann::json> hello(const std::string& token, const std::string& clientID,
                                      Timeout timeout);
  // One "ping" command; true once its "pong" came.
  bool ping(Timeout timeout);

 private:
  bool flush();
  // Waits for channel bytes and hands them to OpenSSL; false at the deadline.
  bool feed(std::chrono::steady_clock::time_point deadline);
  bool sendLine(const nlohmann::json& message);
  std::optional<nlohmann::json> waitForType(std::string_view type, Timeout timeout);

  const std::function<bool(std::string_view)> send_;
  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
  std::string plain_;
  std::string token_;
  std::string sessionID_;
  std::int64_t sequence_ = 0;

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string incoming_;
};

}  // namespace tovrane::bench
