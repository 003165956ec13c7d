/*
 * Packs one AAC access unit into a tagged, length-prefixed binary frame whose numbers all go most
 * significant byte first.
 */
#include "stream/audio_framing.h"

#include "stream/big_endian.h"

namespace tovrane::AudioFraming {

std::optional<std::string> encode(std::uint32_t sequence, std::uint32_t presentationMs,
                                  std::span<const std::uint8_t> accessUnit) {
  if (accessUnit.empty() || kBodyPrefixBytes + accessUnit.size() > kMaxBodyBytes) {
    return std::nullopt;
  }
  const std::size_t body = kBodyPrefixBytes + accessUnit.size();
  std::string frame;
  frame.reserve(kHeaderSize + body);
  appendBigEndian(frame, kAudioTag, 2);
  // The length counts the eight prefix bytes but not the header: a 300-byte unit gives 308 here
  // and a 314-byte frame.
  appendBigEndian(frame, body, 4);
  appendBigEndian(frame, sequence, 4);
  appendBigEndian(frame, presentationMs, 4);
  frame.append(reinterpret_cast<const char*>(accessUnit.data()), accessUnit.size());
  return frame;
}

}  // namespace tovrane::AudioFraming
