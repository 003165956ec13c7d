/*
 * Receives notifications over a Unix socket on a background queue and hands the accepted ones to
 * the main queue. start() posts one task that opens the socket in listen() and then stays in
 * serve(), where each connection is read, parsed, filtered and rate-limited before callDeliver()
 * posts the result. How the start ended goes into a mutex-guarded state for waitUntilStarted() and
 * problem(), and to the main queue as a callback. stop() wakes the loop through an eventfd before
 * it stops the queue, and the stopped state is final.
 */
#include "notify/socket_notify_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "base/clock.h"
#include "base/task_queue.h"
#include "notify/file_access.h"
#include "notify/notify_connection_reader.h"
#include "notify/notify_message_header.h"

namespace tovrane {

struct SocketNotifyRelay::StateBox {
  std::mutex mutex;
  std::condition_variable changed;
  State state = State::idle;
  std::optional<NotifyRelayProblem> problem;
};

SocketNotifyRelay::SocketNotifyRelay(NotifyFolder folder, MainQueue& mainQueue, const Clock& clock,
                                     FileAccess& files, NotifyReadLimits limits)
    : folder_(std::move(folder)),
      mainQueue_(mainQueue),
      clock_(clock),
      files_(files),
      limits_(limits),
      wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      alive_(std::make_shared<SocketNotifyRelay*>(this)),
      state_(std::make_shared<StateBox>()) {}

SocketNotifyRelay::SocketNotifyRelay(NotifyFolder folder, MainQueue& mainQueue, const Clock& clock)
    : SocketNotifyRelay(std::move(folder), mainQueue, clock, SystemFileAccess::shared(),
                        NotifyReadLimits{}) {}

SocketNotifyRelay::~SocketNotifyRelay() { stop(); }

void SocketNotifyRelay::start() {
  // exchange returns the old value, so just the first caller sees false and goes on.
  if (startRequested_.exchange(true)) return;
  // Set before the task is posted, so that waitUntilStarted() called right after start() really
  // waits; in idle it would return false at once.
  setState(State::starting);
  queue_.post([this] {
    listen();
    if (listenFd_.get() >= 0) serve();
  });
}

void SocketNotifyRelay::stop() {
  if (wakeFd_.get() >= 0) {
    // serve() does not read the eventfd back, so it stays readable: a wake written while listen()
    // still runs ends the loop at its first poll.
    const std::uint64_t one = 1;
    (void)!::write(wakeFd_.get(), &one, sizeof one);
  }
  queue_.drainAndStop(std::chrono::milliseconds(100));
  // Tasks on the relay queue use alive_ and listenFd_, so both are reset after the queue was told
  // to stop.
  alive_.reset();
  listenFd_.reset();
  setState(State::stopped);
}

bool SocketNotifyRelay::waitUntilStarted(std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait_for(lock, timeout, [&] { return state_->state != State::starting; });
  return state_->state == State::listening;
}

std::optional<NotifyRelayProblem> SocketNotifyRelay::problem() const {
  std::lock_guard lock(state_->mutex);
  if (state_->state != State::failed) return std::nullopt;
  return state_->problem;
}

void SocketNotifyRelay::fail(NotifyRelayProblem problem) {
  {
    std::lock_guard lock(state_->mutex);
    // Stored before the state turns to failed, so whoever sees that state also finds the reason.
    state_->problem = problem;
  }
  setState(State::failed);
  reportStarted(std::move(problem));
}

void SocketNotifyRelay::reportStarted(std::optional<NotifyRelayProblem> problem) {
  if (!onStarted_) return;
  // The weak pointer leads to a small cell holding the relay's address, not to the relay itself;
  // once stop() has reset alive_, lock() yields null and the task does nothing.
  mainQueue_.post(
      [alive = std::weak_ptr<SocketNotifyRelay*>(alive_), problem = std::move(problem)] {
        const auto relay = alive.lock();
        if (relay && (*relay)->onStarted_) (*relay)->onStarted_(problem);
      });
}

void SocketNotifyRelay::setState(State state) {
  {
    std::lock_guard lock(state_->mutex);
    // Once stopped, a late start-up result does not bring the relay back.
    if (state_->state == State::stopped) return;
    state_->state = state;
  }
  state_->changed.notify_all();
}

void SocketNotifyRelay::listen() {
  using Kind = NotifyRelayProblem::Kind;
  const std::string path = folder_.socketPath().string();
  const auto systemError = [&path](const char* step) {
    return NotifyRelayProblem{Kind::socketFailed, path,
                              std::string(step) + ": " + std::strerror(errno)};
  };
  // Checked before anything is written: a helper beside a socket that cannot exist would have
  // agents send every notification into nothing.
  if (path.size() > kMaxPathBytes) return fail({Kind::pathTooLong, path, {}});
  if (!folder_.installHelper(files_)) return fail({Kind::folderUnusable, path, {}});
  ::unlink(path.c_str());  // a stale socket of an earlier run

  FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return fail(systemError("socket"));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address is zeroed and the path at most 103 bytes, so a NUL is left after it in sun_path,
  // which holds 108 on Linux.
  std::memcpy(address.sun_path, path.data(), path.size());
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return fail(systemError("bind"));
  }
  ::chmod(path.c_str(), 0600);
  // Without O_NONBLOCK, acceptPending() would block in accept4 once no client is left, and serve()
  // would not get back to watch for the wake.
  if (::listen(fd.get(), kBacklog) != 0 ||
      ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK) != 0) {
    // Built before the unlink, which may overwrite errno.
    const NotifyRelayProblem problem = systemError("listen");
    ::unlink(path.c_str());
    return fail(problem);
  }
  // The duplicate shares the open socket with fd, O_NONBLOCK included, so listening goes on after
  // fd is gone.
  listenFd_.reset(::dup(fd.get()));
  if (listenFd_.get() < 0) return fail(systemError("dup"));
  setState(State::listening);
  reportStarted(std::nullopt);
}

void SocketNotifyRelay::serve() {
  pollfd watched[] = {{listenFd_.get(), POLLIN, 0}, {wakeFd_.get(), POLLIN, 0}};
  for (;;) {
    // An interrupted poll is simply repeated; any other error ends the loop.
    if (::poll(watched, 2, -1) < 0 && errno != EINTR) return;
    // Looked at before the listener, so a stop goes ahead of clients still waiting.
    if (watched[1].revents != 0) return;
    if (watched[0].revents != 0) acceptPending();
  }
}

void SocketNotifyRelay::acceptPending() {
  for (;;) {
    FileDescriptor client(::accept4(listenFd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    // Usually EAGAIN, meaning the backlog is empty; other errors also lead back to poll.
    if (client.get() < 0) return;
    handleClient(client.get());
  }
}

void SocketNotifyRelay::handleClient(int client) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
      peer.uid != ::geteuid()) {
    return;
  }
  const auto message = parseNotifyMessage(readNotifyConnection(client, wakeFd_.get(), limits_));
  if (!message) return;
  auto content = NotifyRelayPolicy::content(message->sourceName, message->payload);
  // Comes before the limiter, so a message without a body does not use up one of the 30 places in
  // a minute.
  if (!content) return;
  // The key takes the name as parsed: the same text from "foo" and "bar" is no repeat, though both
  // are delivered as "other".
  const std::string key = message->sourceName + "|" + content->title + "|" + content->body;
  if (!limiter_.allow(key, clock_.uptime())) return;
  std::string source(NotifyRelayPolicy::deliveredSource(message->sourceName));
  // Worked out while source still holds its text, as the next call moves it away.
  const bool important = NotifyRelayPolicy::isImportant(source, message->payload);
  callDeliver(std::move(source), std::move(*content), important);
}

void SocketNotifyRelay::callDeliver(std::string source, NotifyRelayPolicy::Content content,
                                    bool important) {
  mainQueue_.post([alive = std::weak_ptr<SocketNotifyRelay*>(alive_), source = std::move(source),
                   content = std::move(content), important] {
    const auto relay = alive.lock();
    if (relay && (*relay)->deliver_) {
      (*relay)->deliver_(source, content.title, content.body, important);
    }
  });
}

}  // namespace tovrane
