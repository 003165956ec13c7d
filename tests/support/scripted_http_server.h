#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tovrane::test {

// An HTTP server on a loopback port that serves one scripted answer per connection, one
// connection at a time, and keeps the last request it read (head and body).
class ScriptedHttpServer {
 public:
  // Writes the answer; returns the bytes written. `send` is false once the client has gone.
  using Answer = std::function<std::uint64_t(const std::function<bool(const std::string&)>& send)>;

  // A fixed answer text.
  explicit ScriptedHttpServer(std::string answer, const char* address = "127.0.0.1");
  // On `port` of the address, or on any free one.
  ScriptedHttpServer(Answer answer, const char* address, std::uint16_t port = 0);
  ~ScriptedHttpServer();
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string lastRequest() const;
  // Bytes written on the last finished connection; waits until a connection has finished.
  std::uint64_t waitForBytesWritten() const;

  // An answer that streams a 200 body without end until the client goes.
  static Answer endlessBody();

 private:
  void serve();

  Answer answer_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable finished_;
  std::string lastRequest_;
  std::optional<std::uint64_t> bytesWritten_;
  std::thread thread_;
};

}  // namespace tovrane::test
