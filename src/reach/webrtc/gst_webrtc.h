#pragma once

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

  // Tears down every pipeline handed over so far and stops taking more (from then on a
  // connection tears its pipeline down on the caller's thread). Part of the program's quit.
  void stop();

 private:
  std::shared_ptr<SerialQueue> teardown_;
};

}  // namespace tovrane
