/*
 * Keeps received bytes in one string and cuts lines out of it as views, moving offsets instead of
 * bytes. Data enters through append() or appendBlock() and leaves through nextLine() or, with its
 * block, detachLine(). The handed-out prefix is erased at the next append, expectLine() or
 * settle(), which is what ends a view's life. The offsets all count from the string's start, so
 * whoever erases or replaces the string adjusts them together.
 */
#include "host/net/line_framer.h"

#include <string.h>

#include <cassert>

namespace tovrane {

void LineFramer::append(std::string_view data) {
  dropHandedOut();
  // libstdc++ at least doubles a string's capacity when it grows, so this stays amortised.
  const std::size_t end = bytes_.size() + data.size();
  reserve(end);
  // A parser may read the bytes after a line: they are the framer's too.
  if (warmer_) warmer_->claim(end + kReadableAfterLine);
  const std::size_t from = bytes_.size();
  bytes_.append(data);
  findLastEnd(from);
}

void LineFramer::findLastEnd(std::size_t from) {
  // Searches just the new bytes, backwards. With no 0x0A among them the earlier position still
  // holds.
  const void* end = ::memrchr(bytes_.data() + from, '\n', bytes_.size() - from);
  if (end != nullptr) afterLastEnd_ = static_cast<const char*>(end) - bytes_.data() + 1;
}

void LineFramer::appendBlock(std::string&& data) {
  dropHandedOut();
  if (!bytes_.empty() || data.capacity() < data.size() + kReadableAfterLine) {
    append(std::string_view(data));
    return;
  }
  warmer_.reset();
  std::swap(bytes_, data);
  scanned_ = 0;
  afterLastEnd_ = 0;
  findLastEnd(0);
  // After the swap `data` is the framer's former buffer, empty but perhaps with a big capacity
  // worth keeping.
  if (const auto spares = spares_.lock()) spares->give(std::move(data));
}

void LineFramer::expectLine(std::size_t bytes) {
  dropHandedOut();
  lineExpected_ = true;
  const auto spares = spares_.lock();
  if (!spares || bytes < SpareBlocks::kMinBytes ||
      bytes + kReadableAfterLine <= bytes_.capacity()) {
    return reserve(bytes);
  }
  auto writable = spares->takeWritable(bytes + kReadableAfterLine);
  if (writable.warmer) writable.warmer->claim(bytes_.size() + kReadableAfterLine);
  writable.block.append(bytes_);
  std::swap(writable.block, bytes_);
  // The old block's warmer stops before the block goes back.
  std::swap(writable.warmer, warmer_);
  writable.warmer.reset();
  spares->give(std::move(writable.block));
}

void LineFramer::reserve(std::size_t bytes) {
  if (bytes + kReadableAfterLine <= bytes_.capacity()) return;
  warmer_.reset();
  bytes_.reserve(bytes + kReadableAfterLine);
}

void LineFramer::settle() {
  dropHandedOut();
  if (!lineExpected_ && bytes_.capacity() > kKeptCapacity && bytes_.size() < kKeptCapacity) {
    warmer_.reset();
    // shrink_to_fit would leave no room after the tail's line.
    std::string kept;
    kept.reserve(bytes_.size() + kReadableAfterLine);
    kept.append(bytes_);
    std::swap(kept, bytes_);
    if (const auto spares = spares_.lock()) spares->give(std::move(kept));
  }
}

void LineFramer::dropHandedOut() {
  if (start_ == 0) return;
  bytes_.erase(0, start_);
  scanned_ -= start_;
  // With start_ 10, an afterLastEnd_ of 25 becomes 15; one of 10 lay in the dropped part and
  // becomes 0.
  afterLastEnd_ = afterLastEnd_ > start_ ? afterLastEnd_ - start_ : 0;
  start_ = 0;
  lineStart_ = 0;
}

std::optional<std::string_view> LineFramer::nextLine() {
  const std::size_t newline = bytes_.find('\n', scanned_);
  if (newline == std::string::npos) {
    // The next search begins at the bytes still to come.
    scanned_ = bytes_.size();
    return std::nullopt;
  }
  const std::string_view line(bytes_.data() + start_, newline - start_);
  lineStart_ = start_;
  start_ = newline + 1;
  scanned_ = start_;
  lineExpected_ = false;
  return line;
}

LineFramer::DetachedLine LineFramer::detachLine() {
  assert(start_ > lineStart_);
  DetachedLine detached;
  detached.offset = lineStart_;
  // start_ is one past the 0x0A: for "abc\n" at offset 5 it is 9, so the size is 9 - 1 - 5 = 3.
  detached.size = start_ - 1 - lineStart_;
  std::string rest;
  rest.reserve(bytes_.size() - start_ + kReadableAfterLine);
  // The tail is copied out before the block that holds it is moved away.
  rest.append(bytes_, start_);
  warmer_.reset();
  detached.block = std::move(bytes_);
  bytes_ = std::move(rest);
  scanned_ -= start_;
  afterLastEnd_ = afterLastEnd_ > start_ ? afterLastEnd_ - start_ : 0;
  start_ = 0;
  lineStart_ = 0;
  return detached;
}

}  // namespace tovrane
