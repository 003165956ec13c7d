/*
 * Speaks newline-ended JSON and length-prefixed binary frames over a non-blocking TLS socket, and
 * makes it look blocking by polling against a deadline. Connecting builds the socket and the TLS
 * state inside Impl, which owns them. Decrypted bytes gather in one buffer: readLine and
 * readMessage take messages out of it, waitClosed just fills it. readSome does the reading and
 * records how the connection ended. Commands are stamped with a token, a session id and a sequence
 * number, so hello or adoptSession comes before them.
 */
#include "support/test_phone.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

namespace tovrane::test {

namespace {

using Clock = std::chrono::steady_clock;

// Writing to a socket the host has closed must fail with EPIPE, not end the test program.
void ignoreSigpipe() {
  // The signal disposition belongs to the whole process, so one call covers every phone; call_once
  // keeps this orderly when phones connect from several threads.
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

// Takes the oldest queued error and drops the rest, so that they are not blamed on a later call.
// The fallback serves failures that queue nothing, such as a plain socket error.
std::string openSslError(const char* fallback) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return fallback;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// Waits until fd is ready for events; false at the deadline.
bool waitReady(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // The cast cuts toward zero, so left is 0 from the last millisecond before the deadline until
    // one full millisecond after it. In that span poll checks without blocking, which lets a zero
    // time-out still notice a ready socket.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() < 0) return false;
    pollfd ready{fd, events, 0};
    const int result = ::poll(&ready, 1, static_cast<int>(left.count()));
    // An error or hang-up also makes poll return a positive result; the caller's next call on the
    // socket then reports it.
    if (result > 0) return true;
    if (result < 0 && errno != EINTR) return false;
  }
}

void setError(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
}

}  // namespace

// Owns the descriptor, the TLS context and the TLS connection. connect fills it step by step, so
// an early return frees just what exists by then.
struct TestPhone::Impl {
  int fd = -1;
  SSL_CTX* context = nullptr;
  SSL* ssl = nullptr;
  // Decrypted bytes not yet handed out; messages are taken from the front, and an incomplete one
  // stays for the next read.
  std::string buffer;
  // Empty until a read finds the end of the connection. Once it is set, the read methods serve
  // what is buffered and do not touch the TLS connection again.
  std::optional<Closure> closure;

  ~Impl() {
    if (ssl != nullptr) SSL_free(ssl);
    if (context != nullptr) SSL_CTX_free(context);
    // SSL_set_fd leaves the descriptor with the caller, so SSL_free does not close it.
    if (fd >= 0) ::close(fd);
  }

  // Waits for what the last SSL call asked for; false when it failed for another reason or the
  // deadline passed.
  bool waitFor(int sslError, Clock::time_point deadline) {
    if (sslError == SSL_ERROR_WANT_READ) return waitReady(fd, POLLIN, deadline);
    if (sslError == SSL_ERROR_WANT_WRITE) return waitReady(fd, POLLOUT, deadline);
    return false;
  }

  // Reads once into buffer. Returns false when no data came: closure is then set, unless the
  // deadline passed first.
  bool readSome(Clock::time_point deadline) {
    char chunk[16384];
    for (;;) {
      // SSL_get_error looks at this thread's error queue, where a stale entry would distort its
      // answer. errno is zeroed so that classify can tell an end of stream from a real socket
      // error.
      ERR_clear_error();
      errno = 0;
      const int result = SSL_read(ssl, chunk, sizeof chunk);
      if (result > 0) {
        buffer.append(chunk, static_cast<std::size_t>(result));
        return true;
      }
      const int sslError = SSL_get_error(ssl, result);
      // The TLS layer may need to write during a read, so the wait follows the direction it names,
      // not the one expected.
      if (sslError == SSL_ERROR_WANT_READ || sslError == SSL_ERROR_WANT_WRITE) {
        if (!waitFor(sslError, deadline)) return false;
        continue;
      }
      closure = classify(sslError);
      return false;
    }
  }

  // Must run right after the failed read, while errno and the error queue still describe it.
  // OpenSSL can report an end without close_notify in two ways, as a protocol error with its own
  // reason or as a system call error with errno 0; both become endOfStream.
  Closure classify(int sslError) const {
    if (sslError == SSL_ERROR_ZERO_RETURN) return Closure::closeNotify;
    const unsigned long code = ERR_peek_error();
    if (sslError == SSL_ERROR_SSL && ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
      return Closure::endOfStream;
    }
    if (sslError == SSL_ERROR_SYSCALL && errno == 0) return Closure::endOfStream;
    return Closure::reset;
  }
};

std::unique_ptr<TestPhone> TestPhone::connect(std::uint16_t port, std::string* error,
                                              const std::string& host, Timeout timeout,
                                              const std::string& source, int receiveBuffer) {
  ignoreSigpipe();
  // One deadline covers the TCP connection and the TLS handshake together.
  const auto deadline = Clock::now() + timeout;
  auto impl = std::make_unique<Impl>();

  sockaddr_storage address{};
  socklen_t addressLength = 0;
  // Both pointers view the same storage. The family field lies at the same place in each, so
  // ss_family can choose the socket type below.
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
  if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    addressLength = sizeof(sockaddr_in);
  } else if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    addressLength = sizeof(sockaddr_in6);
  } else {
    setError(error, "not a numeric address: " + host);
    return nullptr;
  }

  impl->fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (impl->fd < 0) {
    setError(error, std::strerror(errno));
    return nullptr;
  }
  const int on = 1;
  ::setsockopt(impl->fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // Set before connecting because the TCP window scale is agreed on in the opening handshake.
  if (receiveBuffer > 0) {
    ::setsockopt(impl->fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  }
  if (!source.empty()) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    // The source is read as IPv4 only, so giving one together with an IPv6 host fails here.
    if (address.ss_family != AF_INET || ::inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1 ||
        ::bind(impl->fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
      setError(error, "cannot send from " + source);
      return nullptr;
    }
  }
  if (::connect(impl->fd, reinterpret_cast<sockaddr*>(&address), addressLength) != 0) {
    if (errno != EINPROGRESS) {
      setError(error, std::strerror(errno));
      return nullptr;
    }
    if (!waitReady(impl->fd, POLLOUT, deadline)) {
      setError(error, "connect timed out");
      return nullptr;
    }
    // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
    int socketError = 0;
    socklen_t length = sizeof socketError;
    ::getsockopt(impl->fd, SOL_SOCKET, SO_ERROR, &socketError, &length);
    if (socketError != 0) {
      setError(error, std::strerror(socketError));
      return nullptr;
    }
  }

  impl->context = SSL_CTX_new(TLS_client_method());
  if (impl->context == nullptr ||
      SSL_CTX_set_min_proto_version(impl->context, TLS1_3_VERSION) != 1) {
    setError(error, openSslError("cannot make a TLS context"));
    return nullptr;
  }
  SSL_CTX_set_verify(impl->context, SSL_VERIFY_NONE, nullptr);
  impl->ssl = SSL_new(impl->context);
  if (impl->ssl == nullptr || SSL_set_fd(impl->ssl, impl->fd) != 1) {
    setError(error, openSslError("cannot make a TLS connection"));
    return nullptr;
  }
  // With partial writes SSL_write may return after part of the data, which sendRaw handles by
  // advancing its offset. The second mode lets a retry pass the same bytes from another address.
  SSL_set_mode(impl->ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  SSL_set_connect_state(impl->ssl);
  for (;;) {
    ERR_clear_error();
    const int result = SSL_do_handshake(impl->ssl);
    if (result == 1) break;
    const int sslError = SSL_get_error(impl->ssl, result);
    if (sslError == SSL_ERROR_WANT_READ || sslError == SSL_ERROR_WANT_WRITE) {
      if (impl->waitFor(sslError, deadline)) continue;
      setError(error, "TLS handshake timed out");
      return nullptr;
    }
    setError(error, openSslError("TLS handshake failed"));
    return nullptr;
  }

  std::string der;
  // The call returns a reference of its own, released below. i2d_X509 allocates the output because
  // bytes starts as null; if encoding fails, der stays empty.
  if (X509* certificate = SSL_get1_peer_certificate(impl->ssl)) {
    unsigned char* bytes = nullptr;
    const int length = i2d_X509(certificate, &bytes);
    if (length > 0) der.assign(reinterpret_cast<const char*>(bytes), length);
    OPENSSL_free(bytes);
    X509_free(certificate);
  }
  std::unique_ptr<TestPhone> phone(new TestPhone(std::move(impl)));
  phone->peerCertificateDer_ = std::move(der);
  return phone;
}

TestPhone::TestPhone(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TestPhone::~TestPhone() = default;

bool TestPhone::sendJson(const nlohmann::json& message, Timeout timeout) {
  // dump() without an indent puts no line breaks between items and escapes those inside strings,
  // so the message stays one line.
  return sendLine(message.dump(), timeout);
}

bool TestPhone::sendLine(std::string_view text, Timeout timeout) {
  std::string line(text);
  line += '\n';
  return sendRaw(line, timeout);
}

bool TestPhone::sendRaw(std::string_view bytes, Timeout timeout) {
  if (impl_->ssl == nullptr) return false;
  const auto deadline = Clock::now() + timeout;
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ERR_clear_error();
    const int result =
        SSL_write(impl_->ssl, bytes.data() + sent, static_cast<int>(bytes.size() - sent));
    if (result > 0) {
      sent += static_cast<std::size_t>(result);
      continue;
    }
    // On failure, earlier parts may already be sent, so the host can be left with an incomplete
    // message.
    if (!impl_->waitFor(SSL_get_error(impl_->ssl, result), deadline)) return false;
  }
  return true;
}

// Serves buffered lines first, even after the connection has ended. It does not recognise frames:
// a 0x0A inside a buffered frame would be taken as a line end.
std::optional<std::string> TestPhone::readLine(Timeout timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const std::size_t end = impl_->buffer.find('\n');
    if (end != std::string::npos) {
      std::string line = impl_->buffer.substr(0, end);
      impl_->buffer.erase(0, end + 1);
      return line;
    }
    if (impl_->ssl == nullptr || impl_->closure || !impl_->readSome(deadline)) return std::nullopt;
  }
}

// The first buffered byte decides: 0x00 starts a frame, anything else a line. Whichever it is, an
// incomplete message leads to another read under the same deadline.
std::optional<TestPhone::Received> TestPhone::readMessage(Timeout timeout) {
  constexpr std::size_t kFrameHeader = 6;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    auto& buffer = impl_->buffer;
    if (!buffer.empty() && buffer[0] == '\0' && buffer.size() >= kFrameHeader) {
      const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(buffer[i]); };
      // Length bytes 00 00 01 02 give 1 * 256 + 2 = 258, so the frame is taken once 6 + 258 = 264
      // bytes are buffered.
      const std::size_t length = (std::size_t{byte(2)} << 24) | (std::size_t{byte(3)} << 16) |
                                 (std::size_t{byte(4)} << 8) | byte(5);
      if (buffer.size() >= kFrameHeader + length) {
        BinaryFrame frame{.tag = static_cast<std::uint16_t>((byte(0) << 8) | byte(1)),
                          .body = buffer.substr(kFrameHeader, length)};
        buffer.erase(0, kFrameHeader + length);
        return Received{.json = std::nullopt, .frame = std::move(frame)};
      }
    } else if (!buffer.empty() && buffer[0] != '\0') {
      if (buffer.find('\n') != std::string::npos) {
        // The newline is known to be buffered, so readLine returns at once and line holds a value.
        const auto line = readLine(timeout);
        auto parsed = nlohmann::json::parse(*line, nullptr, false);
        if (parsed.is_discarded()) return std::nullopt;
        return Received{.json = std::move(parsed), .frame = std::nullopt};
      }
    }
    if (impl_->ssl == nullptr || impl_->closure || !impl_->readSome(deadline)) return std::nullopt;
  }
}

std::optional<nlohmann::json> TestPhone::waitForType(std::string_view type, Timeout timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<Timeout>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    // Messages of other types and binary frames read here are dropped, so a later call cannot find
    // them.
    auto received = readMessage(left);
    if (!received) return std::nullopt;
    if (received->json && received->json->value("type", "") == type) return received->json;
  }
}

std::optional<nlohmann::json> TestPhone::hello(const std::string& token,
                                               const std::string& clientID, Timeout timeout) {
  // The full time-out applies to the sending and again to the wait for the answer.
  if (!sendJson({{"type", "hello"}, {"token", token}, {"clientID", clientID}}, timeout)) {
    return std::nullopt;
  }
  auto ready = waitForType("ready", timeout);
  if (!ready) return std::nullopt;
  adoptSession(token, ready->value("sessionID", ""));
  return ready;
}

void TestPhone::adoptSession(const std::string& token, const std::string& sessionID) {
  token_ = token;
  sessionID_ = sessionID;
  sequence_ = 0;
}

std::uint16_t TestPhone::localPort() const {
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  // After close() the descriptor is -1, so the query fails and the port is reported as 0.
  if (::getsockname(impl_->fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  return ntohs(local.ss_family == AF_INET ? reinterpret_cast<sockaddr_in&>(local).sin_port
                                          : reinterpret_cast<sockaddr_in6&>(local).sin6_port);
}

std::string TestPhone::commandLine(nlohmann::json message) {
  message["token"] = token_;
  message["sessionID"] = sessionID_;
  // Counting up before use gives 1 to the first command after adoptSession, then 2. sendCommand
  // comes through here too, so a failed send still uses up its number.
  message["requestSequence"] = ++sequence_;
  return message.dump();
}

bool TestPhone::sendCommand(nlohmann::json message, Timeout timeout) {
  return sendLine(commandLine(std::move(message)), timeout);
}

TestPhone::Closure TestPhone::waitClosed(Timeout timeout) {
  const auto deadline = Clock::now() + timeout;
  while (impl_->ssl != nullptr && !impl_->closure) {
    // A failed read without a closure means that the deadline passed.
    if (!impl_->readSome(deadline) && !impl_->closure) return Closure::stillOpen;
  }
  // With no closure recorded, as after the phone's own close(), the answer is reset.
  return impl_->closure.value_or(Closure::reset);
}

void TestPhone::close() {
  // Sends close_notify without waiting for the host's. It is skipped once the connection has
  // ended, when there is no one to tell.
  if (impl_->ssl != nullptr && !impl_->closure) SSL_shutdown(impl_->ssl);
  if (impl_->fd >= 0) ::close(impl_->fd);
  // Clearing fd and ssl makes a second close() do nothing and keeps the destructor from releasing
  // them twice. Buffered lines stay readable.
  impl_->fd = -1;
  if (impl_->ssl != nullptr) SSL_free(impl_->ssl);
  impl_->ssl = nullptr;
}

}  // namespace tovrane::test
