// The real program streams the test desktop to scripted phones: an animated window gives frames
// that FFmpeg decodes with the key flags we sent, a phone that joins starts at a key frame, a
// still screen ends with one key frame, and HEVC decodes as HEVC. The encoders' libraries are
// loaded by the first stream, not before.
#include "screen_video_end_to_end.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <string_view>

namespace tovrane::test {
namespace {

using namespace std::chrono_literals;

bool mapsLibrary(pid_t pid, std::string_view name) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find(name) != std::string::npos) return true;
  }
  return false;
}

TEST_F(ScreenVideoEndToEnd, AnimationDecodesAJoiningPhoneStartsAtAKeyFrameAStillScreenEndsOnOne) {
  auto animated = animation();
  auto first = watcher({"h264"});
  ASSERT_TRUE(first);
  ASSERT_TRUE(watchUntil({first.get()}, [&] { return first->frames().size() >= 10; }))
      << "an animated screen gives frames";
  EXPECT_TRUE(first->frames().front().output.keyFrame);
  EXPECT_EQ(first->frames().front().sequence, 1u);

  auto second = watcher({"h264"});
  ASSERT_TRUE(second);
  ASSERT_TRUE(watchUntil({first.get(), second.get()}, [&] { return !second->frames().empty(); }));
  EXPECT_TRUE(second->frames().front().output.keyFrame);
  EXPECT_EQ(second->frames().front().sequence, 1u);

  animated.reset();
  // The re-encode comes 0.4 s after the last change; well after it, nothing more may come.
  ASSERT_TRUE(watchUntilQuiet({first.get(), second.get()}, 1500ms))
      << "a still screen sends nothing";
  EXPECT_TRUE(first->frames().back().output.keyFrame)
      << "the still screen's last frame is a key frame";
  EXPECT_TRUE(second->frames().back().output.keyFrame);
  expectDecodes(first->frames(), "h264");
  expectDecodes(second->frames(), "h264");
}

TEST_F(ScreenVideoEndToEnd, HevcDecodesAsHevc) {
  for (const char* library : {"libx264.so", "libx265.so", "libavcodec.so"}) {
    EXPECT_FALSE(mapsLibrary(app_->pid(), library)) << library << " is loaded before any stream";
  }
  auto animated = animation();
  auto phone = watcher({"hevc"});
  ASSERT_TRUE(phone);
  ASSERT_TRUE(watchUntil({phone.get()}, [&] { return phone->frames().size() >= 5; }));
  EXPECT_TRUE(mapsLibrary(app_->pid(), "libx265.so"));
  for (const auto& frame : phone->frames()) EXPECT_TRUE(frame.output.hevc);
  expectDecodes(phone->frames(), "hevc");
}

}  // namespace
}  // namespace tovrane::test
