#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/spare_blocks.h"

namespace tovrane {

// Cuts a phone's byte stream into lines at 0x0A. Each byte is scanned for the newline once, so a
// 13 MB line arriving in small reads costs linear time, not a rescan per read.
class LineFramer {
 public:
  // With `spares`, an expected big line's room is a spare block, and a big block the framer no
  // longer needs goes back there.
  explicit LineFramer(std::weak_ptr<SpareBlocks> spares = {}) : spares_(std::move(spares)) {}
  ~LineFramer() { warmer_.reset(); }
  LineFramer(LineFramer&&) = default;
  LineFramer& operator=(LineFramer&&) = default;

  // Capacity kept once the lines are handled; a big line's memory beyond it goes back.
  static constexpr std::size_t kKeptCapacity = 1 << 20;
  // Readable bytes (of any value) that follow every line handed out, in the same allocation, so
  // that a parser reading ahead of the line's end can read it where it is.
  static constexpr std::size_t kReadableAfterLine = 64;

  // Adds received bytes. Invalidates the views that nextLine() returned.
  void append(std::string_view data);
  // The same for a block of bytes that the framer may take over instead of copying: it does when
  // it holds nothing unhandled and the block has kReadableAfterLine bytes of room after its end.
  void appendBlock(std::string&& data);
  // The partial line may grow to `bytes` in all: its room is set aside at once, so that it is not
  // copied at every doubling, and kept until the line is cut. Only address space until the
  // bytes arrive.
  void expectLine(std::size_t bytes);
  // The line nextLine() handed out last, moved out in the block that holds it rather than copied,
  // with kReadableAfterLine bytes of the block after it. The framer goes on with a copy of the
  // bytes that follow the line (usually less than one receive's). Call it before the next
  // append().
  struct DetachedLine {
    std::string block;
    std::size_t offset = 0;
    std::size_t size = 0;
    std::string_view line() const { return {block.data() + offset, size}; }
  };
  DetachedLine detachLine();
  // Bytes received and not yet cut into lines.
  std::size_t size() const { return bytes_.size() - start_; }
  // Bytes received after the last 0x0A: the line still arriving, whatever complete lines wait
  // before it.
  std::size_t partialLineSize() const { return bytes_.size() - std::max(start_, afterLastEnd_); }
  // The next complete line without its 0x0A (possibly empty), valid until the next append();
  // nothing while no complete line is buffered.
  std::optional<std::string_view> nextLine();
  // The lines handed out are handled: drops them (invalidating their views) and gives memory
  // above kKeptCapacity back, unless an expected line is still arriving, so a phone that sent
  // one big line does not keep it.
  void settle();
  std::size_t capacity() const { return bytes_.capacity(); }

 private:
  void dropHandedOut();
  void reserve(std::size_t bytes);
  // Notes the last 0x0A among the bytes from `from` on.
  void findLastEnd(std::size_t from);

  std::weak_ptr<SpareBlocks> spares_;
  // While bytes_ is a new block of an expected line, the warmer of its pages. It stops before
  // bytes_ is reallocated or moved out, so it comes before bytes_ for a move assignment, and the
  // destructor stops it first.
  std::unique_ptr<PageWarmer> warmer_;
  std::string bytes_;
  // bytes_[0, start_) were handed out already; bytes_[start_, scanned_) hold no 0x0A.
  std::size_t start_ = 0;
  // Where the line handed out last begins.
  std::size_t lineStart_ = 0;
  std::size_t scanned_ = 0;
  // Just past the last 0x0A received (0 when bytes_ holds none).
  std::size_t afterLastEnd_ = 0;
  bool lineExpected_ = false;
};

}  // namespace tovrane
