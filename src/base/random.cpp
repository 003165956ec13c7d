#include "base/random.h"

#include <sys/random.h>

#include <cerrno>
#include <limits>

namespace tovrane {

std::optional<std::vector<std::uint8_t>> RandomSource::bytes(std::size_t count) {
  std::vector<std::uint8_t> out(count);
  if (!fill(out)) return std::nullopt;
  return out;
}

std::optional<std::uint64_t> RandomSource::uniform(std::uint64_t bound) {
  if (bound == 0) return std::nullopt;
  // Values below 2^64 mod bound would make the low results more likely; draw again instead.
  // Fewer than half the draws are rejected for any bound, so this ends quickly.
  const std::uint64_t rejectBelow = (std::numeric_limits<std::uint64_t>::max() - bound + 1) % bound;
  for (;;) {
    std::uint64_t draw = 0;
    if (!fill(std::span(reinterpret_cast<std::uint8_t*>(&draw), sizeof draw))) return std::nullopt;
    if (draw >= rejectBelow) return draw % bound;
  }
}

SystemRandom& SystemRandom::shared() {
  static SystemRandom instance;
  return instance;
}

bool SystemRandom::fill(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // Large requests come back short; a signal may interrupt a wait for the entropy pool.
    const ssize_t got = getrandom(out.data() + done, out.size() - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace tovrane
