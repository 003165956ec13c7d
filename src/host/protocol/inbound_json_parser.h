#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "base/spare_blocks.h"
#include "host/protocol/inbound_message.h"

namespace tovrane {

// Parses the lines phones send. Stricter than plain JSON readers where leniency would let two
// readers of one line disagree: a repeated key (also after unescaping) refuses the line, and so
// do ill-formed UTF-8 and anything after the object. Nesting and the number of values are
// bounded, so no line can make the tree outgrow the line by much. Numbers keep their
// kind: integers that fit 64 bits stay integers, every other number becomes the nearest double
// (1e400 becomes infinity, which no finite-number rule accepts). Reuses its buffers from line to
// line, so one parser serves one thread at a time.
class InboundJsonParser {
 public:
  enum class Failure {
    none,
    invalidJson,
    duplicateKey,
    tooDeep,
    tooManyValues,
    notAnObject,
    noTextType,
  };

  // Arrays and objects nested deeper than this refuse the line. Commands use two levels.
  static constexpr std::size_t kMaxDepth = 32;
  // Values (scalars, arrays and objects) in one line. Commands carry a few dozen; a 13 MB line of
  // millions of empty objects would otherwise become a tree of hundreds of megabytes.
  static constexpr std::size_t kMaxValues = 4096;
  // Tokens a line of kMaxValues values can hold: each value's start and end, its key, colon and
  // comma.
  static constexpr std::size_t kMaxTokens = 5 * kMaxValues;

  // With `spares`, texts of SpareBlocks::kMinBytes and more are copied into its warm blocks,
  // which the message gives back when it goes.
  explicit InboundJsonParser(std::weak_ptr<SpareBlocks> spares = {});
  ~InboundJsonParser();
  InboundJsonParser(const InboundJsonParser&) = delete;
  InboundJsonParser& operator=(const InboundJsonParser&) = delete;

  // Bytes the parser reads beyond a line's end (their values do not matter).
  static constexpr std::size_t kReadAhead = 64;

  // The message of one line (without its 0x0A), or nothing with lastFailure() saying why. With
  // `readableAfter` of at least kReadAhead, the line is read where it is instead of being copied
  // first: the caller vouches that so many bytes of the same allocation follow it.
  std::optional<InboundMessage> parse(std::string_view line, std::size_t readableAfter = 0);
  Failure lastFailure() const { return lastFailure_; }
  // The longest line the buffers kept between lines serve without growing.
  std::size_t keptCapacity() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  Failure lastFailure_ = Failure::none;
};

}  // namespace tovrane
