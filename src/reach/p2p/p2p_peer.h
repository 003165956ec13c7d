#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "base/task_queue.h"
#include "reach/p2p/bridged_channel.h"
#include "reach/p2p/webrtc_connection.h"

namespace tovrane {

// The host's side of one WebRTC peer connection of the P2P route: it answers the phone's offer
// once its own candidates are gathered (the answer carries them, no trickling), then passes the
// data channel's events on. The link ends once, through close() or the first closing event.
class P2PPeer final : public BridgedChannel, public std::enable_shared_from_this<P2PPeer> {
 public:
  // Messages that came before the bridge took over are kept up to this much.
  static constexpr std::size_t kLongestEarlyBacklog = 1 << 20;
  // After the first server-reflexive candidate, the answer waits only this much longer.
  static constexpr std::chrono::milliseconds kAfterPublicCandidate{600};

  struct Answer {
    std::optional<std::string> sdp;
    // The failure's text when there is no SDP.
    std::string failure;
  };

  // Null when the implementation refuses to make the connection. Gathering timers run on
  // `timers`.
  static std::shared_ptr<P2PPeer> make(const WebRtcConnectionFactory& factory,
                                       const std::vector<std::string>& iceServers,
                                       std::chrono::milliseconds gatherTimeout, TaskQueue& timers);

  P2PPeer(std::unique_ptr<WebRtcConnection> connection, std::chrono::milliseconds gatherTimeout,
          TaskQueue& timers);
  ~P2PPeer() override;
  P2PPeer(const P2PPeer&) = delete;
  P2PPeer& operator=(const P2PPeer&) = delete;

  // Callbacks may be set at any time and run without the peer's lock held, on the
  // implementation's threads or the timer queue.
  void setOnOpen(std::function<void()> onOpen);
  void setOnClose(std::function<void(const std::string& reason)> onClose) override;
  // Hands over, in order, the messages kept since the channel opened.
  void setOnData(std::function<void(std::string bytes)> onData) override;
  void setOnBufferDrained(std::function<void()> onBufferDrained) override;

  // Answers the offer; `done` runs once, on an implementation thread or the timer queue.
  void acceptOffer(const std::string& offerSDP, std::function<void(Answer answer)> done);

  bool hasChannel() const override;
  bool channelIsOpen() const override;
  std::uint64_t bufferedAmount() const override;
  // False when there is no open channel or the implementation refused the message.
  bool send(std::string_view bytes) override;

  // Ends the link from the host's side without calling onClose; later calls do nothing.
  void close() override;

 private:
  void attachEvents();
  void waitForGathering(std::function<void()> resume);
  void finishGathering();
  void noteCandidate(const std::string& line);
  void adoptChannel(std::shared_ptr<WebRtcDataChannel> channel);
  void endOnce(const std::string& reason);
  void deliver(std::string bytes);
  void opened();
  void drained(std::uint64_t amount);
  std::shared_ptr<WebRtcDataChannel> currentChannel() const;

  const std::unique_ptr<WebRtcConnection> connection_;
  const std::chrono::milliseconds gatherTimeout_;
  TaskQueue& timers_;

  mutable std::mutex mutex_;
  std::shared_ptr<WebRtcDataChannel> channel_;
  std::vector<std::function<void()>> gatheringWaiters_;
  bool closed_ = false;
  bool released_ = false;
  bool sawPublicCandidate_ = false;
  std::function<void()> onOpen_;
  std::function<void(const std::string&)> onClose_;
  std::function<void(std::string)> onData_;
  std::function<void()> onBufferDrained_;
  std::deque<std::string> earlyMessages_;
  std::size_t earlyBytes_ = 0;
};

}  // namespace tovrane
