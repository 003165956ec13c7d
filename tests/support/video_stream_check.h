#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stream/screen_video_encoder.h"

namespace tovrane::test {

// The phone's side of a binary video frame: the encoder output it carries, with its numbers.
struct ReceivedVideoFrame {
  ScreenVideoEncoder::Output output;
  std::uint32_t sequence = 0;
  std::uint32_t cursorSequence = 0;
  std::string cursor;
};

// Reads one whole binary video frame (tag 1); nothing when it is not one or is malformed.
std::optional<ReceivedVideoFrame> parseVideoFrame(std::string_view bytes);

// The frames as an Annex-B elementary stream (start codes, parameter sets before key frames),
// which FFmpeg and dec265 read.
std::string annexB(const std::vector<ScreenVideoEncoder::Output>& frames);

// What ffprobe reads from an elementary stream, one entry per decoded frame.
struct ProbedFrame {
  bool keyFrame = false;
  std::string colorSpace;
  std::string colorRange;
  int width = 0;
  int height = 0;
};

// Decodes the stream with FFmpeg, stopping at the first error of any kind. Returns the error
// text, or nothing when the stream decoded cleanly.
std::optional<std::string> ffmpegDecodeError(const std::filesystem::path& stream,
                                             std::string_view format);
std::vector<ProbedFrame> ffprobeFrames(const std::filesystem::path& stream,
                                       std::string_view format);

}  // namespace tovrane::test
