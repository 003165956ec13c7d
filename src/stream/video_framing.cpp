/*
 * Packs one encoded frame into a single binary message, or returns nothing when a part is missing
 * or too large. All checks and the size sum come before the first write, so no partial message is
 * built. Parameter sets go in only with key frames, ahead of the picture data.
 */
#include "stream/video_framing.h"

#include "stream/big_endian.h"

namespace tovrane::VideoFraming {

namespace {

void appendBytes(std::string& out, const std::vector<std::uint8_t>& bytes) {
  out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

bool isUsableParameterSet(const std::vector<std::uint8_t>& set) {
  return !set.empty() && set.size() <= kMaxParameterSetBytes;
}

void appendParameterSet(std::string& out, const std::vector<std::uint8_t>& set) {
  appendBigEndian(out, set.size(), 2);
  appendBytes(out, set);
}

}  // namespace

std::optional<std::string> encode(const Frame& frame) {
  const bool withVps = frame.keyFrame && frame.hevc;
  if (frame.cursor.size() > kMaxCursorBytes || frame.avcc.empty()) return std::nullopt;
  if (frame.keyFrame && (!isUsableParameterSet(frame.sps) || !isUsableParameterSet(frame.pps))) {
    return std::nullopt;
  }
  if (withVps && !isUsableParameterSet(frame.vps)) return std::nullopt;

  // The 15 fixed bytes are flags 1, three 4-byte numbers and the cursor length 2. An H.264 key
  // frame with no cursor, sets of 10 and 4 bytes and 100 bytes of picture gives 15 + 100 + 4 + 14
  // = 133. This sum is written ahead of the body, so it must change with the appends below.
  std::size_t bodySize = 15 + frame.cursor.size() + frame.avcc.size();
  if (frame.keyFrame) bodySize += 4 + frame.sps.size() + frame.pps.size();
  if (withVps) bodySize += 2 + frame.vps.size();
  if (bodySize > kMaxBodyBytes) return std::nullopt;

  std::string out;
  out.reserve(kHeaderSize + bodySize);
  appendBigEndian(out, kVideoTag, 2);
  appendBigEndian(out, bodySize, 4);
  // Bit 0 marks a key frame and bit 1 HEVC, so an HEVC key frame gives 3.
  out.push_back(static_cast<char>((frame.keyFrame ? 1 : 0) | (frame.hevc ? 2 : 0)));
  appendBigEndian(out, frame.sequence, 4);
  appendBigEndian(out, frame.presentationMs, 4);
  appendBigEndian(out, frame.cursorSequence, 4);
  appendBigEndian(out, frame.cursor.size(), 2);
  appendBytes(out, frame.cursor);
  if (withVps) appendParameterSet(out, frame.vps);
  if (frame.keyFrame) {
    appendParameterSet(out, frame.sps);
    appendParameterSet(out, frame.pps);
  }
  appendBytes(out, frame.avcc);
  return out;
}

}  // namespace tovrane::VideoFraming
