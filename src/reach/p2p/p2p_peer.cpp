/*
 * Answers a WebRTC offer and passes the events of its data channel to replaceable handlers.
 * acceptOffer() chains the negotiation steps, then waits for candidate gathering to complete, time
 * out or be cut short after a public candidate. adoptChannel() takes the announced channel, and
 * deliver() keeps its messages until setOnData() installs a handler. Handlers are copied under
 * mutex_ and called after it is released, so they can call back into the peer. endOnce() reports
 * the end of the link, while close() releases the connection.
 */
#include "reach/p2p/p2p_peer.h"

#include <atomic>

namespace tovrane {

namespace {

// The text after the first " typ " up to the next blank; "?" without one.
std::string candidateKind(const std::string& line) {
  // In "a typ srflx b" the match is at 1, the kind starts at 6 and the next blank is at 11, which
  // gives "srflx". When no blank follows, the count becomes huge and substr() stops at the end of
  // the line.
  const auto at = line.find(" typ ");
  if (at == std::string::npos) return "?";
  const auto start = at + 5;
  return line.substr(start, line.find(' ', start) - start);
}

}  // namespace

std::shared_ptr<P2PPeer> P2PPeer::make(const WebRtcConnectionFactory& factory,
                                       const std::vector<std::string>& iceServers,
                                       std::chrono::milliseconds gatherTimeout, TaskQueue& timers) {
  // An empty factory counts as a refusal, like one that returns null.
  auto connection = factory ? factory(iceServers) : nullptr;
  if (!connection) return nullptr;
  auto peer = std::make_shared<P2PPeer>(std::move(connection), gatherTimeout, timers);
  // Not done in the constructor, because weak_from_this() yields an empty pointer until
  // make_shared has finished.
  peer->attachEvents();
  return peer;
}

P2PPeer::P2PPeer(std::unique_ptr<WebRtcConnection> connection,
                 std::chrono::milliseconds gatherTimeout, TaskQueue& timers)
    : connection_(std::move(connection)), gatherTimeout_(gatherTimeout), timers_(timers) {}

// By now the weak pointers in the event handlers no longer lock, so closing here reaches no
// handler.
P2PPeer::~P2PPeer() { close(); }

void P2PPeer::attachEvents() {
  // The peer owns the connection, so events that held the peer strongly would keep it from ever
  // being destroyed.
  std::weak_ptr<P2PPeer> weak = weak_from_this();
  connection_->setEvents(
      WebRtcConnection::Events{.candidate =
                                   [weak](const std::string& line) {
                                     if (auto peer = weak.lock()) peer->noteCandidate(line);
                                   },
                               .gatheringComplete =
                                   [weak] {
                                     if (auto peer = weak.lock()) peer->finishGathering();
                                   },
                               .failed =
                                   [weak] {
                                     if (auto peer = weak.lock()) peer->endOnce("ICE failed");
                                   },
                               .closed =
                                   [weak] {
                                     if (auto peer = weak.lock()) peer->endOnce("closed");
                                   },
                               .dataChannel =
                                   [weak](std::shared_ptr<WebRtcDataChannel> channel) {
                                     if (auto peer = weak.lock())
                                       peer->adoptChannel(std::move(channel));
                                   }});
}

void P2PPeer::setOnOpen(std::function<void()> onOpen) {
  std::lock_guard lock(mutex_);
  onOpen_ = std::move(onOpen);
}

void P2PPeer::setOnClose(std::function<void(const std::string&)> onClose) {
  std::lock_guard lock(mutex_);
  onClose_ = std::move(onClose);
}

void P2PPeer::setOnData(std::function<void(std::string)> onData) {
  // The kept messages go first; any that arrive while they are handed over join the backlog, so
  // the handler sees everything in order before it is installed for direct delivery.
  while (true) {
    std::deque<std::string> backlog;
    {
      std::lock_guard lock(mutex_);
      if (earlyMessages_.empty()) {
        onData_ = std::move(onData);
        return;
      }
      // Swapped out so that the handler runs without the lock. If a third message arrives while
      // two kept ones are handed over, it lands in the emptied queue and the next pass delivers
      // it; only a pass that finds the queue empty installs the handler.
      backlog.swap(earlyMessages_);
      earlyBytes_ = 0;
    }
    for (auto& bytes : backlog) onData(std::move(bytes));
  }
}

void P2PPeer::setOnBufferDrained(std::function<void()> onBufferDrained) {
  std::lock_guard lock(mutex_);
  onBufferDrained_ = std::move(onBufferDrained);
}

void P2PPeer::acceptOffer(const std::string& offerSDP, std::function<void(Answer)> done) {
  std::weak_ptr<P2PPeer> weak = weak_from_this();
  // Shared because the success path and the failure path of each nested step need the same
  // callback. Every step locks the peer anew, and a peer destroyed during the negotiation gives
  // the failure "closed".
  auto finish = std::make_shared<std::function<void(Answer)>>(std::move(done));
  auto fail = [finish](std::string failure) {
    (*finish)(Answer{std::nullopt, std::move(failure)});
  };
  connection_->setRemoteOffer(offerSDP, [weak, finish, fail](std::optional<std::string> error) {
    auto peer = weak.lock();
    if (!peer) return fail("closed");
    if (error) return fail(*error);
    peer->connection_->createAnswer([weak, finish, fail](WebRtcConnection::AnswerResult result) {
      auto peer = weak.lock();
      if (!peer) return fail("closed");
      if (!result.sdp) return fail(result.error ? *result.error : "negotiation answer");
      // Kept as a fallback: after gathering, the connection's local description is preferred
      // because it holds the gathered candidates, and this text is used when the peer or that
      // description is gone.
      const std::string answer = *result.sdp;
      peer->connection_->setLocalAnswer(
          answer, [weak, finish, fail, answer](std::optional<std::string> error) {
            auto peer = weak.lock();
            if (!peer) return fail("closed");
            if (error) return fail(*error);
            peer->waitForGathering([weak, finish, answer] {
              auto peer = weak.lock();
              std::optional<std::string> local =
                  peer ? peer->connection_->localDescription() : std::nullopt;
              (*finish)(Answer{local ? std::move(local) : answer, {}});
            });
          });
    });
  });
}

// Runs `resume` at once when gathering is already complete, otherwise at the first of three
// events: completion, the full timeout, or the short delay that noteCandidate() starts. With a
// timeout of 3000 ms and a first public candidate 200 ms into the wait, that is at about 800 ms.
void P2PPeer::waitForGathering(std::function<void()> resume) {
  if (connection_->gatheringIsComplete()) return resume();
  auto once = std::make_shared<std::atomic<bool>>(false);
  auto waiter = [once, resume = std::move(resume)] {
    // The waiter sits both in the list and on the timer queue, possibly on different threads; the
    // atomic exchange lets only the first call through.
    if (!once->exchange(true)) resume();
  };
  {
    std::lock_guard lock(mutex_);
    gatheringWaiters_.push_back(waiter);
  }
  timers_.postAfter(gatherTimeout_, waiter);
  // Gathering may have completed between the first look and the registration.
  if (connection_->gatheringIsComplete()) finishGathering();
}

void P2PPeer::finishGathering() {
  std::vector<std::function<void()>> waiters;
  {
    std::lock_guard lock(mutex_);
    // Emptying the list under the lock gives each waiter to a single caller. The waiters run
    // unlocked because they lead to the caller's `done`.
    waiters.swap(gatheringWaiters_);
  }
  for (auto& waiter : waiters) waiter();
}

void P2PPeer::noteCandidate(const std::string& line) {
  {
    std::lock_guard lock(mutex_);
    if (candidateKind(line) != "srflx" || sawPublicCandidate_) return;
    // Set under the lock, so further public candidates neither start a second timer nor extend the
    // first.
    sawPublicCandidate_ = true;
  }
  timers_.postAfter(kAfterPublicCandidate, [weak = weak_from_this()] {
    if (auto peer = weak.lock()) peer->finishGathering();
  });
}

void P2PPeer::adoptChannel(std::shared_ptr<WebRtcDataChannel> channel) {
  std::weak_ptr<P2PPeer> weak = weak_from_this();
  channel->setEvents(WebRtcDataChannel::Events{.opened =
                                                   [weak] {
                                                     if (auto peer = weak.lock()) peer->opened();
                                                   },
                                               .closed =
                                                   [weak] {
                                                     if (auto peer = weak.lock())
                                                       peer->endOnce("channel closed");
                                                   },
                                               .message =
                                                   [weak](std::string bytes) {
                                                     if (auto peer = weak.lock())
                                                       peer->deliver(std::move(bytes));
                                                   },
                                               .bufferedAmount =
                                                   [weak](std::uint64_t amount) {
                                                     if (auto peer = weak.lock())
                                                       peer->drained(amount);
                                                   }});
  // Read after the events are set, so that a channel which opened before then is still noticed.
  const bool open = channel->isOpen();
  {
    std::lock_guard lock(mutex_);
    // Stored before the opened() call below, so that an onOpen handler run from there finds the
    // channel through hasChannel() or send(). A later channel replaces an earlier one.
    channel_ = std::move(channel);
  }
  if (open) opened();
}

void P2PPeer::opened() {
  std::function<void()> onOpen;
  {
    std::lock_guard lock(mutex_);
    onOpen = onOpen_;
  }
  if (onOpen) onOpen();
}

void P2PPeer::deliver(std::string bytes) {
  std::function<void(std::string)> onData;
  bool overflow = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    if (onData_) {
      onData = onData_;
    } else {
      // The phone sends its first bytes as soon as it sees the channel open, which may be before
      // the bridge is there to take them.
      earlyBytes_ += bytes.size();
      // Exactly 1,048,576 bytes are still kept. The message that goes beyond is dropped and the
      // link ends, since leaving a gap in the byte stream would corrupt it. endOnce() waits until
      // the lock is released because it takes the lock itself.
      overflow = earlyBytes_ > kLongestEarlyBacklog;
      if (!overflow) earlyMessages_.push_back(std::move(bytes));
    }
  }
  if (onData) onData(std::move(bytes));
  if (overflow) endOnce("backlog over 1 MiB");
}

void P2PPeer::drained(std::uint64_t amount) {
  // Reports above the mark are ignored, so the handler hears only of a buffer that has drained far
  // enough to resume.
  if (amount > kChannelDrainedAmount) return;
  std::function<void()> onBufferDrained;
  {
    std::lock_guard lock(mutex_);
    onBufferDrained = onBufferDrained_;
  }
  if (onBufferDrained) onBufferDrained();
}

void P2PPeer::endOnce(const std::string& reason) {
  std::function<void(const std::string&)> onClose;
  {
    std::lock_guard lock(mutex_);
    // Several closing events can follow one another, such as a closed channel and then a closed
    // connection; only the first one's reason is reported. close() sets the same flag, so events
    // caused by the host's own closing stay silent.
    if (closed_) return;
    closed_ = true;
    onClose = onClose_;
  }
  if (onClose) onClose(reason);
}

void P2PPeer::close() {
  std::shared_ptr<WebRtcDataChannel> channel;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // A separate flag from closed_: after endOnce() the link is closed but not released, and the
    // close() that follows must still get past this point. The lock is dropped before the actual
    // closing, which may raise events that take it.
    if (released_) return;
    released_ = true;
    channel = channel_;
  }
  // A link that ended through a closing event still has its connection to release.
  if (channel) channel->close();
  connection_->close();
}

// Returns a shared copy, so the channel stays alive for the caller after the lock is released,
// even if adoptChannel() replaces it meanwhile.
std::shared_ptr<WebRtcDataChannel> P2PPeer::currentChannel() const {
  std::lock_guard lock(mutex_);
  return channel_;
}

bool P2PPeer::hasChannel() const { return currentChannel() != nullptr; }

bool P2PPeer::channelIsOpen() const {
  const auto channel = currentChannel();
  return channel && channel->isOpen();
}

std::uint64_t P2PPeer::bufferedAmount() const {
  const auto channel = currentChannel();
  // Without a channel nothing can be queued, so the amount is 0.
  return channel ? channel->bufferedAmount() : 0;
}

bool P2PPeer::send(std::string_view bytes) {
  const auto channel = currentChannel();
  return channel && channel->isOpen() && channel->send(bytes);
}

}  // namespace tovrane
