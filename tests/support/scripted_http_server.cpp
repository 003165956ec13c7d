/*
 * Accepts connections one at a time on a background thread, reads each request, lets the scripted
 * answer write the response, and closes the connection. The test's thread sees the results through
 * the last request and the byte count, both guarded by one mutex; the condition variable announces
 * each finished connection.
 */
#include "support/scripted_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace tovrane::test {

namespace {

// The request head and, when it announces one, its body.
std::string readRequest(int fd) {
  std::string request;
  char buffer[4096];
  std::size_t bodyEnd = std::string::npos;
  // The end is unknown until the blank line arrives. With that line at offset 60 and a
  // Content-Length of 5, the request ends at 60 + 4 + 5 = 69 bytes.
  while (bodyEnd == std::string::npos || request.size() < bodyEnd) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    // When the client closes or receiving fails, the part read so far is returned.
    if (got <= 0) break;
    request.append(buffer, static_cast<std::size_t>(got));
    const std::size_t headEnd = request.find("\r\n\r\n");
    if (headEnd == std::string::npos) continue;
    std::size_t length = 0;
    const std::size_t field = request.find("Content-Length: ");
    if (field != std::string::npos && field < headEnd)
      length = std::stoul(request.substr(field + 16));
    bodyEnd = headEnd + 4 + length;
  }
  return request;
}

}  // namespace

ScriptedHttpServer::ScriptedHttpServer(std::string answer, const char* address)
    : ScriptedHttpServer(
          [answer = std::move(answer)](const auto& send) {
            send(answer);
            return static_cast<std::uint64_t>(answer.size());
          },
          address) {}

ScriptedHttpServer::ScriptedHttpServer(Answer answer, const char* address, std::uint16_t port)
    : answer_(std::move(answer)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_port = htons(port);
  ::inet_pton(AF_INET, address, &bound.sin_addr);
  // Allows a fixed port to be bound again while old connections on it linger in TIME_WAIT.
  const int yes = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 ||
      ::listen(listener_, 8) != 0) {
    throw std::runtime_error("cannot listen on a loopback port");
  }
  // With port 0 the system picks the port, so the real number is read back here.
  socklen_t length = sizeof bound;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &length);
  port_ = ntohs(bound.sin_port);
  // Started last, when the fields it uses are set. The socket already listens, so clients may
  // connect as soon as the constructor returns.
  thread_ = std::thread([this] { serve(); });
}

// The join waits for a running answer, so an endless one needs its client gone first. The listener
// is closed after the join, while no thread still polls it.
ScriptedHttpServer::~ScriptedHttpServer() {
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  ::close(listener_);
}

void ScriptedHttpServer::serve() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    // Wakes every 100 ms to look at the stop flag.
    if (::poll(&waiting, 1, 100) <= 0) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::string request = readRequest(client);
    {
      // Stored before the answer goes out, so a client holding the answer can already look up its
      // request.
      std::lock_guard lock(mutex_);
      lastRequest_ = std::move(request);
    }
    // A partial send counts as failure, and MSG_NOSIGNAL turns a vanished client into an error
    // instead of a SIGPIPE.
    const std::uint64_t written = answer_([client](const std::string& bytes) {
      return ::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
             static_cast<ssize_t>(bytes.size());
    });
    ::close(client);
    std::lock_guard lock(mutex_);
    bytesWritten_ = written;
    finished_.notify_all();
  }
}

std::string ScriptedHttpServer::lastRequest() const {
  std::lock_guard lock(mutex_);
  return lastRequest_;
}

std::uint64_t ScriptedHttpServer::waitForBytesWritten() const {
  std::unique_lock lock(mutex_);
  // The count is never cleared, so after the first finished connection this returns at once with
  // the latest value.
  finished_.wait(lock, [this] { return bytesWritten_.has_value(); });
  return *bytesWritten_;
}

ScriptedHttpServer::Answer ScriptedHttpServer::endlessBody() {
  // Without a Content-Length the body lasts until the connection closes. Only pieces sent whole
  // are counted.
  return [](const auto& send) {
    std::uint64_t written = 0;
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n";
    if (!send(head)) return written;
    written += head.size();
    const std::string chunk(16384, ' ');
    while (send(chunk)) written += chunk.size();
    return written;
  };
}

}  // namespace tovrane::test
