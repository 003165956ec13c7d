#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrane {

// One data channel that the remote side opened, as the WebRTC implementation offers it. Events
// arrive on the implementation's threads.
class WebRtcDataChannel {
 public:
  struct Events {
    std::function<void()> opened;
    std::function<void()> closed;
    // Text and binary messages alike.
    std::function<void(std::string bytes)> message;
    // The send buffer fell to `amount` bytes.
    std::function<void(std::uint64_t amount)> bufferedAmount;
  };

  virtual ~WebRtcDataChannel() = default;

  // Set once, before the channel is handed on; events before it are the implementation's to keep.
  virtual void setEvents(Events events) = 0;
  virtual bool isOpen() const = 0;
  virtual std::uint64_t bufferedAmount() const = 0;
  // One binary message; false when the implementation refused it.
  virtual bool send(std::string_view bytes) = 0;
  virtual void close() = 0;
};

// One peer connection of the WebRTC implementation, configured for answering: the ICE servers it
// was made with, candidates gathered once, no TCP candidates, all media on one transport.
class WebRtcConnection {
 public:
  // nullopt on success, else the implementation's error text.
  using Completion = std::function<void(std::optional<std::string> error)>;
  struct AnswerResult {
    std::optional<std::string> sdp;
    std::optional<std::string> error;
  };

  struct Events {
    // The SDP line of each gathered local candidate.
    std::function<void(const std::string& line)> candidate;
    std::function<void()> gatheringComplete;
    std::function<void()> failed;
    std::function<void()> closed;
    std::function<void(std::shared_ptr<WebRtcDataChannel> channel)> dataChannel;
  };

  virtual ~WebRtcConnection() = default;

  // Set once, before the first operation.
  virtual void setEvents(Events events) = 0;
  virtual void setRemoteOffer(const std::string& sdp, Completion done) = 0;
  virtual void createAnswer(std::function<void(AnswerResult result)> done) = 0;
  virtual void setLocalAnswer(const std::string& sdp, Completion done) = 0;
  virtual bool gatheringIsComplete() const = 0;
  // The current local description, with the candidates gathered so far.
  virtual std::optional<std::string> localDescription() const = 0;
  // Ends the connection; no event follows.
  virtual void close() = 0;
};

// Makes a connection with the given "stun:" URLs; null when the implementation refuses.
using WebRtcConnectionFactory =
    std::function<std::unique_ptr<WebRtcConnection>(const std::vector<std::string>& iceServers)>;

}  // namespace tovrane
