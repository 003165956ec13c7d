// A phone for the P2P benches on GStreamer's webrtcbin, so that what they measure is the host's
// side and not a slow phone stack: it offers one data channel, signals through the in-process
// ntfy stand-in with sealed envelopes, and hands over what the channel brings on webrtcbin's
// thread. No STUN server: it only reaches the host inside the benches' network namespace.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tovrane::test {
class NtfyStandIn;
}

namespace tovrane::bench {

class WebrtcbinPhone {
 public:
  using OnMessage = std::function<void(std::string_view bytes)>;

  // Makes the offer, seals it under `secret`'s keys and stores it on the stand-in. Messages go
  // to `onMessage` from the channel's thread.
  WebrtcbinPhone(test::NtfyStandIn& relay, const std::string& secret, OnMessage onMessage);
  ~WebrtcbinPhone();
  WebrtcbinPhone(const WebrtcbinPhone&) = delete;
  WebrtcbinPhone& operator=(const WebrtcbinPhone&) = delete;

  // Waits for the sealed answer and for the channel to open; false on a failure or time-out,
  // with the reason in failure().
  bool connect(std::chrono::seconds wait = std::chrono::seconds(30));
  const std::string& failure() const { return failure_; }
  // Seconds from storing the offer to the open channel.
  double secondsToOpen() const { return secondsToOpen_; }

  bool send(std::string_view bytes);

 private:
  struct Gst;
  bool fail(std::string reason);

  test::NtfyStandIn& relay_;
  const std::string secret_;
  std::unique_ptr<Gst> gst_;
  std::string session_;
  std::string failure_;
  double secondsToOpen_ = 0;
};

}  // namespace tovrane::bench
