/*
 * Takes apart the binary video frames a host sends and checks the streams inside them with
 * FFmpeg's tools. parseVideoFrame turns the bytes of one frame into encoder output, annexB joins
 * such outputs into one raw stream, and ffmpegDecodeError and ffprobeFrames run a tool on a stream
 * in a file. annexB returns a string, so the stream has to be stored before either tool can read
 * it.
 */
#include "support/video_stream_check.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "support/run_program.h"

namespace tovrane::test {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Most significant byte first: 01 2C gives 1 * 256 + 44 = 300. The caller checks the bounds, and a
// size above 4 would push the first bytes out of the value.
std::uint32_t readBigEndian(std::string_view bytes, std::size_t offset, int size) {
  std::uint32_t value = 0;
  for (int i = 0; i < size; ++i) {
    // Where char is signed, a byte such as 0xFF would widen to -1 without the cast and set the
    // higher bits too.
    value = (value << 8) | static_cast<std::uint8_t>(bytes[offset + i]);
  }
  return value;
}

// A 2-byte length and that many bytes at `offset`, which then moves past them.
std::optional<Bytes> readParameterSet(std::string_view body, std::size_t& offset) {
  if (offset + 2 > body.size()) return std::nullopt;
  const std::size_t size = readBigEndian(body, offset, 2);
  offset += 2;
  // An empty set counts as malformed. offset is already past the length here, so after a failure
  // it no longer marks the start of the set.
  if (size == 0 || offset + size > body.size()) return std::nullopt;
  Bytes set(body.begin() + offset, body.begin() + offset + size);
  offset += size;
  return set;
}

void appendUnit(std::string& out, const std::uint8_t* unit, std::size_t size) {
  // The explicit 4 is needed because the start code begins with NUL bytes, where append would
  // otherwise stop.
  out.append("\x00\x00\x00\x01", 4);
  out.append(reinterpret_cast<const char*>(unit), size);
}

}  // namespace

std::optional<ReceivedVideoFrame> parseVideoFrame(std::string_view bytes) {
  // 6 header bytes (tag 2, body size 4) and the fixed 15 of the body: flags 1, three numbers of 4,
  // cursor size 2. This keeps the fixed reads below in bounds.
  if (bytes.size() < 6 + 15 || readBigEndian(bytes, 0, 2) != 1) return std::nullopt;
  // An exact match refuses both a cut frame and trailing bytes.
  if (readBigEndian(bytes, 2, 4) != bytes.size() - 6) return std::nullopt;
  const std::string_view body = bytes.substr(6);
  ReceivedVideoFrame frame;
  const auto flags = static_cast<std::uint8_t>(body[0]);
  frame.output.keyFrame = (flags & 1) != 0;
  frame.output.hevc = (flags & 2) != 0;
  frame.sequence = readBigEndian(body, 1, 4);
  frame.output.presentationMs = readBigEndian(body, 5, 4);
  frame.cursorSequence = readBigEndian(body, 9, 4);
  const std::size_t cursorSize = readBigEndian(body, 13, 2);
  std::size_t offset = 15;
  if (offset + cursorSize > body.size()) return std::nullopt;
  frame.cursor = std::string(body.substr(offset, cursorSize));
  offset += cursorSize;
  if (frame.output.keyFrame) {
    if (frame.output.hevc) {
      auto vps = readParameterSet(body, offset);
      if (!vps) return std::nullopt;
      frame.output.vps = std::move(*vps);
    }
    auto sps = readParameterSet(body, offset);
    // Without an SPS the PPS is empty too, so one check covers both.
    auto pps = sps ? readParameterSet(body, offset) : std::nullopt;
    if (!pps) return std::nullopt;
    frame.output.sps = std::move(*sps);
    frame.output.pps = std::move(*pps);
  }
  // The rest is the picture, and a frame without one is malformed.
  if (offset >= body.size()) return std::nullopt;
  frame.output.avcc.assign(body.begin() + offset, body.end());
  return frame;
}

std::string annexB(const std::vector<ScreenVideoEncoder::Output>& frames) {
  std::string out;
  for (const auto& frame : frames) {
    if (frame.keyFrame) {
      if (frame.hevc) appendUnit(out, frame.vps.data(), frame.vps.size());
      appendUnit(out, frame.sps.data(), frame.sps.size());
      appendUnit(out, frame.pps.data(), frame.pps.size());
    }
    const auto& picture = frame.avcc;
    std::size_t offset = 0;
    // Units follow one another as a 4-byte length and that many bytes: a length of 5 moves offset
    // by 9 in total.
    while (offset + 4 <= picture.size()) {
      const std::size_t size = (std::size_t{picture[offset]} << 24) |
                               (std::size_t{picture[offset + 1]} << 16) |
                               (std::size_t{picture[offset + 2]} << 8) | picture[offset + 3];
      offset += 4;
      // A unit longer than what is left ends this picture; the units before it stay in the stream.
      if (offset + size > picture.size()) break;
      appendUnit(out, picture.data() + offset, size);
      offset += size;
    }
  }
  return out;
}

std::optional<std::string> ffmpegDecodeError(const std::filesystem::path& stream,
                                             std::string_view format) {
  const auto result =
      runProgram({"ffmpeg", "-nostdin", "-v", "error", "-xerror", "-err_detect", "explode", "-f",
                  std::string(format), "-i", stream.string(), "-f", "null", "-"},
                 std::chrono::seconds(60));
  // Output counts as a failure even with exit code 0.
  if (result.exitCode == 0 && result.output.empty()) return std::nullopt;
  return "exit " + std::to_string(result.exitCode) + ": " + result.output;
}

std::vector<ProbedFrame> ffprobeFrames(const std::filesystem::path& stream,
                                       std::string_view format) {
  const auto result = runProgram(
      {"ffprobe", "-v", "error", "-f", std::string(format), "-show_frames", "-show_entries",
       "frame=key_frame,color_space,color_range,width,height", "-of", "json", stream.string()},
      std::chrono::seconds(60));
  std::vector<ProbedFrame> frames;
  // With exceptions off, text that is not JSON parses to a discarded value, which is not an
  // object, so the result is an empty list.
  const auto probed = nlohmann::json::parse(result.output, nullptr, false);
  if (!probed.is_object() || !probed.contains("frames")) return frames;
  for (const auto& frame : probed["frames"]) {
    frames.push_back({.keyFrame = frame.value("key_frame", 0) == 1,
                      .colorSpace = frame.value("color_space", ""),
                      .colorRange = frame.value("color_range", ""),
                      .width = frame.value("width", 0),
                      .height = frame.value("height", 0)});
  }
  return frames;
}

}  // namespace tovrane::test
