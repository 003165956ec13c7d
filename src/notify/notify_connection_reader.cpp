/*
 * Collects one client's message by alternating poll and read, with the wait capped by both the
 * quiet time-out and what is left of the overall deadline. Each way out of the loop returns the
 * bytes gathered so far, so the caller cannot tell a complete message from a cut one.
 */
#include "notify/notify_connection_reader.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tovrane {

std::string readNotifyConnection(int fd, int wakeFd, const NotifyReadLimits& limits) {
  // Blocking reads wait at most the read time-out; poll below also watches the wake-up and the
  // deadline, which a socket option cannot.
  const auto ms = limits.readTimeout.count();
  const timeval timeout{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  const auto deadline = std::chrono::steady_clock::now() + limits.connectionDeadline;
  std::string buffer;
  char chunk[NotifyReadLimits::kChunk];
  while (buffer.size() < NotifyReadLimits::kEnoughBytes) {
    // Rounding up turns a remainder of 0.4 ms into a 1 ms wait; rounding down would give 0 and end
    // the read before the deadline.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd watched[] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const int ready =
        ::poll(watched, 2, static_cast<int>(std::min(left, limits.readTimeout).count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || watched[1].revents != 0) break;
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(got));
  }
  return buffer;
}

}  // namespace tovrane
