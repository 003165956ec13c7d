#pragma once

#include <atomic>
#include <memory>

#include "reach/p2p/webrtc_connection.h"

namespace tovrane {

class SerialQueue;

// WebRTC on GStreamer's webrtcbin: one pipeline per connection. No GLib main loop runs; signals
// arrive on GStreamer's threads. Pipelines are torn down on a thread of this object's own, since
// a pipeline cannot be stopped from one of its streaming threads, where the last reference to a
// connection may well be dropped.
class GstWebRtc {
 public:
  GstWebRtc();
  // Tears down what is still pending and stops the teardown thread.
  ~GstWebRtc();
  GstWebRtc(const GstWebRtc&) = delete;
  GstWebRtc& operator=(const GstWebRtc&) = delete;

  // Null when GStreamer or its webrtcbin element is missing.
  std::unique_ptr<WebRtcConnection> connect(const std::vector<std::string>& iceServers);
  WebRtcConnectionFactory factory();

  // "stun://host:port" for webrtcbin from the first "stun:" URL; "" for an empty list.
  static std::string stunServerProperty(const std::vector<std::string>& iceServers);

  // Starts GStreamer and loads the WebRTC elements on this object's thread, once: done by the
  // first offer instead, the plugin registry's scan (seconds on a first start, far more on a busy
  // computer) would delay its answer past the phone's wait. Nothing after stop().
  void prepare();

  // Tears down every pipeline handed over so far and stops taking more (from then on a
  // connection tears its pipeline down on the caller's thread). Part of the program's quit.
  void stop();

 private:
  std::shared_ptr<SerialQueue> teardown_;
  std::atomic<bool> prepared_ = false;
};

}  // namespace tovrane
