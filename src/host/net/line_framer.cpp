#include "host/net/line_framer.h"

namespace tovrane {

void LineFramer::append(std::string_view data) {
  dropHandedOut();
  bytes_.append(data);
}

void LineFramer::settle() {
  dropHandedOut();
  if (bytes_.capacity() > kKeptCapacity && bytes_.size() < kKeptCapacity) bytes_.shrink_to_fit();
}

void LineFramer::dropHandedOut() {
  if (start_ == 0) return;
  // What remains is at most one partial line.
  bytes_.erase(0, start_);
  scanned_ -= start_;
  start_ = 0;
}

std::optional<std::string_view> LineFramer::nextLine() {
  const std::size_t newline = bytes_.find('\n', scanned_);
  if (newline == std::string::npos) {
    scanned_ = bytes_.size();
    return std::nullopt;
  }
  const std::string_view line(bytes_.data() + start_, newline - start_);
  start_ = newline + 1;
  scanned_ = start_;
  return line;
}

}  // namespace tovrane
