/*
 * Serves a small HTTP interface from one accepting thread plus one thread per connection, each of
 * which handles a single request in serve and then closes. Published messages go into stored_, and
 * subscriptions stay in stream, which follows that list. The lists, scripts and settings are
 * shared under mutex_; changed_ is notified whenever a request, a message or the number of streams
 * changes, and wakes both the streams and the test's waits. Scripts and settings have to be in
 * place before the request they are meant for.
 */
#include "support/ntfy_stand_in.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/loopback_listener.h"

namespace tovrane::test {

namespace {

using namespace std::chrono_literals;

std::int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Repeats because send may take only part of the data. MSG_NOSIGNAL turns a closed peer into a
// false result here, where SIGPIPE would end the test program.
bool sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 429:
      return "Too Many Requests";
    default:
      return "Status";
  }
}

std::string simpleResponse(int status) {
  // A 204 answer may not carry a body, so its length is 0; the others send 3 bytes.
  const std::string body = status == 204 ? "" : "{}\n";
  return "HTTP/1.1 " + std::to_string(status) + " " + reason(status) +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// Reads the request head and, when it has a length, the body.
bool readRequest(int fd, NtfyStandIn::Request& request) {
  std::string data;
  char chunk[4096];
  std::size_t headEnd = std::string::npos;
  // Searches the whole buffer after each read, since the blank line may be split between two
  // chunks. A client that stays silent for 10 s makes the read fail.
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, 10000) != 1) return false;
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    data.append(chunk, static_cast<std::size_t>(n));
  }
  std::istringstream head(data.substr(0, headEnd));
  std::string requestLine;
  std::getline(head, requestLine);
  std::istringstream first(requestLine);
  first >> request.method >> request.target;
  std::size_t length = 0;
  for (std::string header; std::getline(head, header);) {
    // getline stops at "\n" and leaves the "\r" on. The last header has none, because headEnd
    // points at its "\r".
    if (!header.empty() && header.back() == '\r') header.pop_back();
    const auto colon = header.find(':');
    if (colon == std::string::npos) continue;
    std::string name = header.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = header.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    if (name == "content-length") length = std::stoul(value);
    if (name == "content-type") request.contentType = value;
  }
  // The last read of the head may have brought part of the body. With headEnd at 40 the body
  // begins at 44, past the four bytes of the blank line, and the loop fetches what is still
  // lacking up to length.
  request.body = data.substr(headEnd + 4);
  while (request.body.size() < length) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    request.body.append(chunk, static_cast<std::size_t>(n));
  }
  return true;
}

// "t1,t2" gives "t1" and "t2". Empty text gives no parts, and a separator at the end adds no empty
// one.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

}  // namespace

NtfyStandIn::NtfyStandIn() {
  const auto listener = test::listenOnLoopback(16);
  listener_ = listener.fd;
  port_ = listener.port;
  // Started last, because acceptLoop uses listener_ at once.
  acceptor_ = std::thread([this] { acceptLoop(); });
}

NtfyStandIn::~NtfyStandIn() {
  // The order matters: the flag is set first so that the accept loop, woken by the shutdown, sees
  // it and returns. Once the acceptor is joined, no connection can be added behind the cleanup
  // below.
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  ::close(listener_);
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    // Wakes threads blocked in recv or send. Closing is left to serve, which still owns the
    // descriptor.
    for (const int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
    connections.swap(connections_);
    // stopping_ was set without the lock. Notifying under it means that a stream is either already
    // waiting or has yet to check the flag, so the wake-up is not lost.
    changed_.notify_all();
  }
  // Joined without the lock, since serve needs mutex_ to finish.
  for (auto& connection : connections) connection.join();
}

std::string NtfyStandIn::baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

void NtfyStandIn::scriptPublishStatuses(std::vector<int> statuses) {
  std::lock_guard lock(mutex_);
  publishStatuses_.assign(statuses.begin(), statuses.end());
}

void NtfyStandIn::scriptSubscribeStatuses(std::vector<int> statuses) {
  std::lock_guard lock(mutex_);
  subscribeStatuses_.assign(statuses.begin(), statuses.end());
}

void NtfyStandIn::setClockSkew(std::int64_t seconds) {
  std::lock_guard lock(mutex_);
  skew_ = seconds;
}

void NtfyStandIn::setKeepAliveInterval(std::chrono::milliseconds interval) {
  std::lock_guard lock(mutex_);
  keepAlive_ = interval;
}

void NtfyStandIn::setExtraLines(std::vector<std::string> lines) {
  std::lock_guard lock(mutex_);
  extraLines_ = std::move(lines);
}

void NtfyStandIn::store(const std::string& topic, const std::string& message) {
  std::lock_guard lock(mutex_);
  // The time is fixed here, so a later setClockSkew does not touch messages already stored: with
  // the clock at 1000 and a skew of -60, this one stays at 940.
  stored_.push_back({unixNow() + skew_, topic, message});
  changed_.notify_all();
}

void NtfyStandIn::dropStreams() {
  std::lock_guard lock(mutex_);
  // A count and not a flag: each stream remembers the value it began with, so the ones open now
  // end while later ones run on without a reset.
  ++dropGeneration_;
  changed_.notify_all();
}

std::vector<NtfyStandIn::Request> NtfyStandIn::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::pair<std::string, std::string>> NtfyStandIn::messages() const {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& stored : stored_) out.emplace_back(stored.topic, stored.message);
  return out;
}

std::size_t NtfyStandIn::openStreams() const {
  std::lock_guard lock(mutex_);
  return openStreams_;
}

bool NtfyStandIn::waitForOpenStreams(std::size_t count) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, 10s, [&] { return openStreams_ == count; });
}

bool NtfyStandIn::waitForRequests(
    const std::function<bool(const std::vector<Request>&)>& predicate) {
  std::unique_lock lock(mutex_);
  // The predicate runs with mutex_ held, so it must not call methods of this object that lock it.
  return changed_.wait_for(lock, 10s, [&] { return predicate(requests_); });
}

std::string NtfyStandIn::waitForMessage(const std::string& topic, std::size_t index) {
  std::unique_lock lock(mutex_);
  std::string found;
  changed_.wait_for(lock, 10s, [&] {
    std::size_t seen = 0;
    for (const auto& stored : stored_) {
      // seen goes up only for messages on the topic, as the topic is compared first. Index 1 thus
      // passes over the first match and returns the second.
      if (stored.topic == topic && seen++ == index) {
        found = stored.message;
        return true;
      }
    }
    return false;
  });
  return found;
}

void NtfyStandIn::acceptLoop() {
  while (!stopping_) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // The destructor's shutdown makes accept fail; after a failure without stopping_ the loop
      // tries again.
      if (stopping_) return;
      continue;
    }
    std::lock_guard lock(mutex_);
    // Listed before the thread starts, so serve finds the descriptor to erase when it ends.
    openFds_.push_back(fd);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

// Call with mutex_ held. A script of 429, 0 yields 429, then 0, then 200 from there on.
int NtfyStandIn::nextStatus(std::deque<int>& statuses) {
  if (statuses.empty()) return 200;
  const int status = statuses.front();
  statuses.pop_front();
  return status;
}

void NtfyStandIn::serve(int fd) {
  Request request;
  if (readRequest(fd, request)) {
    int status = 200;
    {
      std::lock_guard lock(mutex_);
      // Recorded before the status is acted on, so a test also sees requests that are refused or
      // dropped.
      requests_.push_back(request);
      status = nextStatus(request.method == "POST" ? publishStatuses_ : subscribeStatuses_);
      changed_.notify_all();
    }
    const auto query = request.target.find('?');
    const std::string path = request.target.substr(0, query);
    if (status == 0) {
      // Dropped without an answer.
    } else if (request.method == "POST") {
      // Stored before the answer goes out, so a client that has its 200 can count on the message
      // being in messages().
      if (status == 200) store(path.substr(1), request.body);
      sendAll(fd, simpleResponse(status));
    } else if (status != 200) {
      sendAll(fd, simpleResponse(status));
    } else if (path.size() > 6 && path.ends_with("/json")) {
      // Without a "since" item the stream begins with the oldest stored message.
      std::int64_t since = 0;
      if (query != std::string::npos) {
        for (const auto& item : split(request.target.substr(query + 1), '&')) {
          if (item.starts_with("since=")) since = std::stoll(item.substr(6));
        }
      }
      // For "/t1,t2/json", 11 characters, this takes 5 from position 1: "t1,t2". The size check
      // above keeps out "//json", whose topic list would be empty.
      stream(fd, split(path.substr(1, path.size() - 6), ','), since);
    } else {
      sendAll(fd, simpleResponse(404));
    }
  }
  // Erasing and closing under one lock keeps the destructor from shutting down a number that the
  // system has already given to another descriptor.
  std::lock_guard lock(mutex_);
  std::erase(openFds_, fd);
  ::close(fd);
}

std::string NtfyStandIn::line(const Stored& stored) const {
  return nlohmann::json{{"id", "m" + std::to_string(stored.time)},
                        {"time", stored.time},
                        {"event", "message"},
                        {"topic", stored.topic},
                        {"message", stored.message}}
             .dump() +
         "\n";
}

void NtfyStandIn::stream(int fd, const std::vector<std::string>& topics, std::int64_t since) {
  const auto subscribed = [&](const std::string& topic) {
    return std::find(topics.begin(), topics.end(), topic) != topics.end();
  };
  // The lock is held throughout except during sends and waits. next stays valid across those gaps
  // because stored_ only grows.
  std::unique_lock lock(mutex_);
  ++openStreams_;
  changed_.notify_all();
  std::string out =
      "HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\nConnection: close\r\n\r\n";
  out += nlohmann::json{{"id", "open"},
                        {"time", unixNow() + skew_},
                        {"event", "open"},
                        {"topic", topics.empty() ? "" : topics[0]}}
             .dump() +
         "\n";
  for (const auto& extra : extraLines_) out += extra + "\n";
  std::size_t next = 0;
  const std::uint64_t generation = dropGeneration_;
  while (!stopping_ && generation == dropGeneration_) {
    for (; next < stored_.size(); ++next) {
      if (stored_[next].time >= since && subscribed(stored_[next].topic))
        out += line(stored_[next]);
    }
    // Sent without the lock, so a client that reads slowly does not hold up publishing, other
    // streams or the test.
    lock.unlock();
    const bool sent = sendAll(fd, out);
    out.clear();
    lock.lock();
    if (!sent) break;
    const auto interval = keepAlive_;
    // False means the interval passed with nothing new, and a keep-alive line is queued for the
    // next round. A message on another topic also ends the wait; out is then empty and sendAll
    // returns true without sending.
    if (!changed_.wait_for(lock, interval, [&] {
          return stopping_ || generation != dropGeneration_ || next < stored_.size();
        })) {
      out = nlohmann::json{{"id", "k"},
                           {"time", unixNow() + skew_},
                           {"event", "keepalive"},
                           {"topic", topics.empty() ? "" : topics[0]}}
                .dump() +
            "\n";
    }
  }
  --openStreams_;
  changed_.notify_all();
}

}  // namespace tovrane::test
