#include "host/net/line_framer.h"

namespace tovrane {

void LineFramer::append(std::string_view data) {
  if (start_ > 0) {
    // Drops the lines handed out; what remains is at most one partial line.
    bytes_.erase(0, start_);
    scanned_ -= start_;
    start_ = 0;
  }
  bytes_.append(data);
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
