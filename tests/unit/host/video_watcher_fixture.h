#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

#include "host/screen_video_pipeline.h"
#include "support/video_stream_check.h"
#include "unit/host/gate_fixture.h"

namespace tovrane::test {

// Encoder outputs small enough to pass every check of the frame writer.
ScreenVideoEncoder::Output keyFrame();
ScreenVideoEncoder::Output deltaFrame();
// A captured picture of 640×360.
PixelBuffer capturedPicture();

// The gate fixture with phones that watch the screen: video watchers acknowledge frames and ask
// for H.264 or HEVC, still watchers get JPEG stills.
class VideoWatcherFixture : public GateFixture {
 protected:
  Phone videoWatcher(nlohmann::json codecs = {"h264"}, int fps = 60);
  Phone stillWatcher();
  // Every video frame the phone was sent, parsed.
  std::vector<ReceivedVideoFrame> framesOf(const Phone& phone);
  // The encoder's output, delivered on the host queue.
  void deliver(const ScreenVideoEncoder::Output& output);
  void ack(Phone& phone, std::int64_t sequence);
  ScreenVideoPipeline& video() { return host->video(); }
};

}  // namespace tovrane::test
