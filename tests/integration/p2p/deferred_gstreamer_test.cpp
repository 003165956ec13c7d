// GStreamer's libraries are opened by the first P2P link, not with the WebRTC object the program
// makes at start. A process of its own: nothing else in it may have opened them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "reach/webrtc/gst_webrtc.h"

namespace tovrane {
namespace {

bool gstreamerLoaded() {
  void* handle = dlopen("libgstreamer-1.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

TEST(DeferredGStreamer, TheFirstConnectionOpensTheLibraries) {
  ASSERT_FALSE(gstreamerLoaded()) << "opened before the test began";
  GstWebRtc webrtc;
  const WebRtcConnectionFactory factory = webrtc.factory();
  EXPECT_FALSE(gstreamerLoaded());
  auto connection = factory({});
  ASSERT_NE(connection, nullptr);
  EXPECT_TRUE(gstreamerLoaded());
  connection->close();
  connection.reset();
  webrtc.stop();
}

}  // namespace
}  // namespace tovrane
