#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tovrane::test {

// A small ntfy server on 127.0.0.1 for tests: POST /topic stores a message, GET /t1,t2/json
// streams an "open" line, the stored messages from "since" on, then new ones as they come, with
// keep-alive lines between. Statuses and dropped connections can be scripted, and its clock can
// run apart from this computer's.
class NtfyStandIn {
 public:
  struct Request {
    std::string method;
    std::string target;
    std::string body;
    std::string contentType;
  };
  // What the server does with one request instead of its normal answer.
  enum class Script { normal, dropWithoutAnswer };

  NtfyStandIn();
  ~NtfyStandIn();
  NtfyStandIn(const NtfyStandIn&) = delete;
  NtfyStandIn& operator=(const NtfyStandIn&) = delete;

  std::string baseURL() const;

  // Statuses for the next requests of each kind, in order; then 200 again. 0 drops the
  // connection without an answer.
  void scriptPublishStatuses(std::vector<int> statuses);
  void scriptSubscribeStatuses(std::vector<int> statuses);
  // Seconds added to this computer's clock for the "time" of stored messages.
  void setClockSkew(std::int64_t seconds);
  void setKeepAliveInterval(std::chrono::milliseconds interval);
  // Extra raw lines sent right after "open" on every stream.
  void setExtraLines(std::vector<std::string> lines);

  // Stores a message as if a phone had published it.
  void store(const std::string& topic, const std::string& message);
  // Ends every open stream (the client sees its end of stream).
  void dropStreams();

  std::vector<Request> requests() const;
  std::vector<std::pair<std::string, std::string>> messages() const;
  // Waits until `predicate` holds over the requests, for at most 10 s.
  bool waitForRequests(const std::function<bool(const std::vector<Request>&)>& predicate);
  // Waits until a message is stored on `topic`, returning its text; "" after 10 s.
  std::string waitForMessage(const std::string& topic, std::size_t index = 0);
  std::size_t openStreams() const;
  // Waits until exactly `count` streams are open, for at most 10 s.
  bool waitForOpenStreams(std::size_t count);

 private:
  struct Stored {
    std::int64_t time;
    std::string topic;
    std::string message;
  };
  void acceptLoop();
  void serve(int fd);
  void stream(int fd, const std::vector<std::string>& topics, std::int64_t since);
  int nextStatus(std::deque<int>& statuses);
  std::string line(const Stored& stored) const;

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread acceptor_;
  std::atomic<bool> stopping_{false};

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::thread> connections_;
  std::vector<int> openFds_;
  std::vector<Request> requests_;
  std::vector<Stored> stored_;
  std::deque<int> publishStatuses_;
  std::deque<int> subscribeStatuses_;
  std::int64_t skew_ = 0;
  std::chrono::milliseconds keepAlive_{200};
  std::vector<std::string> extraLines_;
  std::uint64_t dropGeneration_ = 0;
  std::size_t openStreams_ = 0;
};

}  // namespace tovrane::test
