#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tovrane {

// A running relay subscription. Cancelling it, or destroying the handle, stops its stream; a
// stopped stream delivers nothing more.
class P2PSubscription {
 public:
  virtual ~P2PSubscription() = default;
  virtual void cancel() = 0;
};

// The signalling relay: texts published on a topic reach every subscriber of that topic.
class P2PRelay {
 public:
  // nullopt on success, else the failure's text.
  using PublishDone = std::function<void(std::optional<std::string> failure)>;
  using MessageHandler = std::function<void(const std::string& topic, const std::string& message)>;

  virtual ~P2PRelay() = default;

  // Publishes in the background; `done` runs on a thread of the relay.
  virtual void publish(std::string topic, std::string message, PublishDone done) = 0;
  // Streams the messages on `topics` posted from `since` (seconds since 1970) on; `onMessage` is
  // called on the subscription's own thread, one message at a time, in stream order.
  virtual std::unique_ptr<P2PSubscription> subscribe(std::vector<std::string> topics, double since,
                                                     MessageHandler onMessage) = 0;
};

}  // namespace tovrane
