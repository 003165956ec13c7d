#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tovrane::test {

// A scripted phone: a blocking TLS 1.3 client for the host's listeners, with time-outs on every
// wait. It does not verify the host's certificate (the phone pins it by fingerprint); tests
// compare peerCertificateDer() themselves.
class TestPhone {
 public:
  using Timeout = std::chrono::milliseconds;
  static constexpr Timeout kDefaultTimeout{5000};

  // How the host ended the connection, as waitClosed() saw it.
  enum class Closure {
    closeNotify,  // TLS close_notify (then, usually, end of stream)
    endOfStream,  // TCP end of stream without close_notify
    reset,        // connection reset or another socket error
    stillOpen,    // nothing within the time-out
  };

  // Connects and handshakes; nullptr with the reason in *error when either fails.
  // From the local address `source` when one is given; with a receive buffer of about
  // `receiveBuffer` bytes (what the phone's socket holds unread) when one is given.
  static std::unique_ptr<TestPhone> connect(std::uint16_t port, std::string* error = nullptr,
                                            const std::string& host = "127.0.0.1",
                                            Timeout timeout = kDefaultTimeout,
                                            const std::string& source = {}, int receiveBuffer = 0);
  ~TestPhone();
  TestPhone(const TestPhone&) = delete;
  TestPhone& operator=(const TestPhone&) = delete;

  // The local TCP port of the phone's connection.
  std::uint16_t localPort() const;
  // The host's certificate as DER.
  const std::string& peerCertificateDer() const { return peerCertificateDer_; }

  // One line: the text and a 0x0A. False when the write failed.
  bool sendLine(std::string_view text, Timeout timeout = kDefaultTimeout);
  // One line of compact JSON.
  bool sendJson(const nlohmann::json& message, Timeout timeout = kDefaultTimeout);
  // Bytes exactly as given.
  bool sendRaw(std::string_view bytes, Timeout timeout = kDefaultTimeout);

  // The next line without its 0x0A; nullopt at a time-out or when the connection ended first.
  std::optional<std::string> readLine(Timeout timeout = kDefaultTimeout);
  // A binary media frame of the screen stream: a 2-byte tag, a 4-byte big-endian length and the
  // body. The host's JSON lines start with "{", its frames with 0x00.
  struct BinaryFrame {
    std::uint16_t tag = 0;
    std::string body;
  };
  // One thing the host sent: exactly one of the two is set.
  struct Received {
    std::optional<nlohmann::json> json;
    std::optional<BinaryFrame> frame;
  };
  // The next line (parsed; a line that is not JSON ends the read with nothing) or frame.
  std::optional<Received> readMessage(Timeout timeout = kDefaultTimeout);
  // The next JSON message whose "type" is `type`, skipping everything before it.
  std::optional<nlohmann::json> waitForType(std::string_view type,
                                            Timeout timeout = kDefaultTimeout);

  // The session protocol. "hello" with the token and client id; on "ready" the phone keeps the
  // token and the session id for later commands and returns the "ready" message.
  std::optional<nlohmann::json> hello(const std::string& token, const std::string& clientID,
                                      Timeout timeout = kDefaultTimeout);
  // Continues a session opened on this connection some other way (a "paired" reply): later
  // commands carry this token and session id, with sequence numbers from 1.
  void adoptSession(const std::string& token, const std::string& sessionID);
  // The command with "token", "sessionID" and the next "requestSequence" added.
  bool sendCommand(nlohmann::json message, Timeout timeout = kDefaultTimeout);
  // The command line as sendCommand would write it, spending a sequence number.
  std::string commandLine(nlohmann::json message);
  const std::string& sessionID() const { return sessionID_; }

  // Reads (keeping any lines for readLine) until the host ends the connection.
  Closure waitClosed(Timeout timeout = kDefaultTimeout);
  // Sends close_notify and closes the socket.
  void close();

 private:
  struct Impl;
  explicit TestPhone(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  std::string peerCertificateDer_;
  std::string token_;
  std::string sessionID_;
  std::int64_t sequence_ = 0;
};

}  // namespace tovrane::test
