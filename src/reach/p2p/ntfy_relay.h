#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "base/clock.h"
#include "reach/p2p/cancellation.h"
#include "reach/p2p/p2p_relay.h"

namespace tovrane {

// The signalling relay on an ntfy server over HTTP(S): a publish is one POST per attempt, a
// subscription one long streamed GET of JSON lines that reconnects after every failure. Each
// publish and each subscription runs on a thread of its own.
class NtfyRelay final : public P2PRelay {
 public:
  // Waits between attempts and reconnections; false when the cancellation cut it short. Tests
  // pass one that records the pauses instead of sleeping.
  using Pause = std::function<bool(std::chrono::milliseconds duration, Cancellation& cancellation)>;

  struct Options {
    // The server's base URL, without a trailing slash.
    std::string base;
    std::function<void(const std::string& text)> log;
    // The receipt time of a message whose relay gave no time of its own.
    const Clock* clock = &SystemClock::shared();
    Pause pause = [](std::chrono::milliseconds duration, Cancellation& cancellation) {
      return cancellation.pause(duration);
    };
  };

  static constexpr int kPublishAttempts = 3;
  static constexpr std::chrono::seconds kPublishTimeout{10};
  static constexpr std::chrono::seconds kStreamIdleLimit{120};
  static constexpr std::chrono::seconds kLongestReconnectDelay{30};

  explicit NtfyRelay(Options options);
  // Cancels the publishes still running and waits for them.
  ~NtfyRelay() override;
  NtfyRelay(const NtfyRelay&) = delete;
  NtfyRelay& operator=(const NtfyRelay&) = delete;

  void publish(std::string topic, std::string message, PublishDone done) override;
  std::unique_ptr<P2PSubscription> subscribe(std::vector<std::string> topics, double since,
                                             MessageHandler onMessage) override;

  // The subscription request for `topics` from `since`.
  static std::string subscribeURL(const std::string& base, const std::vector<std::string>& topics,
                                  double since);

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<Cancellation> cancellation;
    std::shared_ptr<std::atomic<bool>> finished;
  };

  std::shared_ptr<const Options> options_;
  std::mutex mutex_;
  std::vector<Worker> publishes_;
};

// Joins a thread, or detaches it when it is the calling thread (the last reference to its owner
// was dropped on the thread itself).
void joinUnlessSelf(std::thread& thread);

}  // namespace tovrane
