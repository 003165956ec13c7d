#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace tovrane {

// How the relay reads one client's message.
struct NotifyReadLimits {
  static constexpr std::size_t kChunk = 4096;
  static constexpr std::size_t kEnoughBytes = 16384;
  // A read that brings nothing for this long ends the message.
  std::chrono::milliseconds readTimeout{1000};
  // The whole message must arrive within this, so a client that trickles bytes cannot hold the
  // relay's one queue for long.
  std::chrono::milliseconds connectionDeadline{2000};
};

// Reads chunks from a connected socket until its end, an error, a quiet read time-out, the
// deadline, a wake-up on wakeFd, or until at least kEnoughBytes have arrived (so at most
// kEnoughBytes + kChunk − 1). Returns what arrived; a cut may fall inside a character.
std::string readNotifyConnection(int fd, int wakeFd, const NotifyReadLimits& limits);

}  // namespace tovrane
