#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/file_descriptor.h"
#include "base/serial_queue.h"
#include "notify/notify_connection_reader.h"
#include "notify/notify_helper.h"
#include "notify/notify_relay.h"
#include "notify/notify_relay_policy.h"
#include "notify/notify_relay_problem.h"

namespace tovrane {

class Clock;
class FileAccess;
class MainQueue;

// The relay on a Unix-domain socket in ~/.tovrane, served one connection at a time on its own
// queue. Only processes of this user get through: the folder is 0700, the socket 0600, and each
// connection's peer credentials are checked. Every failure is silent to the client.
class SocketNotifyRelay final : public NotifyRelay {
 public:
  static constexpr std::size_t kMaxPathBytes = 103;
  static constexpr int kBacklog = 8;

  // The limiter reads clock's monotonic uptime; deliveries are posted to mainQueue.
  SocketNotifyRelay(NotifyFolder folder, MainQueue& mainQueue, const Clock& clock,
                    FileAccess& files, NotifyReadLimits limits);
  SocketNotifyRelay(NotifyFolder folder, MainQueue& mainQueue, const Clock& clock);
  ~SocketNotifyRelay() override;
  SocketNotifyRelay(const SocketNotifyRelay&) = delete;
  SocketNotifyRelay& operator=(const SocketNotifyRelay&) = delete;

  // Told on the main queue how the start ended: no problem once the socket listens, else why it
  // does not. Set before start().
  using StartedCallback = std::function<void(const std::optional<NotifyRelayProblem>&)>;
  void setOnStarted(StartedCallback callback) { onStarted_ = std::move(callback); }

  // Queues the listener's start; later calls do nothing.
  void start() override;
  // Wakes the relay's queue, closes the listener and waits for the queue to end. Deliveries
  // already posted to the main queue are dropped. Idempotent.
  void stop();

  // Waits until the listener is up or has failed; true when it listens. For tests and
  // benchmarks, which must not connect before the socket exists.
  bool waitUntilStarted(std::chrono::milliseconds timeout);
  // Why a start that ended failed; none while starting, listening or stopped.
  std::optional<NotifyRelayProblem> problem() const;

 private:
  enum class State { idle, starting, listening, failed, stopped };
  void listen();
  void serve();
  void acceptPending();
  void handleClient(int client);
  void callDeliver(std::string source, NotifyRelayPolicy::Content content, bool important);
  void setState(State state);
  void fail(NotifyRelayProblem problem);
  void reportStarted(std::optional<NotifyRelayProblem> problem);

  NotifyFolder folder_;
  MainQueue& mainQueue_;
  const Clock& clock_;
  FileAccess& files_;
  NotifyReadLimits limits_;
  StartedCallback onStarted_;
  FileDescriptor listenFd_;
  FileDescriptor wakeFd_;
  NotifyRelayPolicy::Limiter limiter_;  // relay queue only
  // Main-queue tasks hold this weakly, so those left after the relay is gone do nothing.
  std::shared_ptr<SocketNotifyRelay*> alive_;
  struct StateBox;
  std::shared_ptr<StateBox> state_;
  std::atomic<bool> startRequested_{false};
  SerialQueue queue_{"tovrane.notify"};
};

}  // namespace tovrane
