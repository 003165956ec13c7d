#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tovrane {

// A send buffer at or below this many bytes counts as drained.
inline constexpr std::uint64_t kChannelDrainedAmount = 262143;

// The WebRTC side of a bridge: the data channel of one peer. Callbacks arrive on the WebRTC
// implementation's threads.
class BridgedChannel {
 public:
  virtual ~BridgedChannel() = default;

  virtual void setOnData(std::function<void(std::string bytes)> onData) = 0;
  virtual void setOnClose(std::function<void(const std::string& reason)> onClose) = 0;
  virtual void setOnBufferDrained(std::function<void()> onBufferDrained) = 0;
  virtual bool hasChannel() const = 0;
  virtual bool channelIsOpen() const = 0;
  virtual std::uint64_t bufferedAmount() const = 0;
  virtual bool send(std::string_view bytes) = 0;
  virtual void close() = 0;
};

}  // namespace tovrane
