// GStreamer's libraries are opened by the first P2P link, not with the WebRTC object the program
// makes at start.
#include <gtest/gtest.h>

#include "reach/webrtc/gst_webrtc.h"
#include "support/loaded_libraries.h"

namespace tovrane {
namespace {

constexpr const char* kGStreamer = "libgstreamer-1.0.so.0";

TEST(DeferredGStreamer, TheFirstConnectionOpensTheLibraries) {
  if (!test::firstTestOfProcess()) GTEST_SKIP() << "needs a process of its own";
  ASSERT_FALSE(test::libraryLoaded(kGStreamer)) << "linked into the program";
  GstWebRtc webrtc;
  const WebRtcConnectionFactory factory = webrtc.factory();
  EXPECT_FALSE(test::libraryLoaded(kGStreamer));
  auto connection = factory({});
  ASSERT_NE(connection, nullptr);
  EXPECT_TRUE(test::libraryLoaded(kGStreamer));
  connection->close();
  connection.reset();
  webrtc.stop();
}

}  // namespace
}  // namespace tovrane
