#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/net/connection.h"

namespace tovrane {

class Peer;
class RemoteHost;

// JPEG stills for phones that watch the screen without video. The capture makes a still only
// when asked; the host asks again when a phone is ready for the next one, so a phone on a slow
// link costs no capture work beyond what it takes. Host queue unless said otherwise.
class ScreenStillDelivery {
 public:
  // A still watcher gets a still only while at most this many are unacknowledged.
  static constexpr std::int64_t kMaxStillsInFlight = 1;

  explicit ScreenStillDelivery(RemoteHost& host);
  ScreenStillDelivery(const ScreenStillDelivery&) = delete;
  ScreenStillDelivery& operator=(const ScreenStillDelivery&) = delete;

  // Installs the capture's still callback.
  void configure();

  // Capture thread, with the capture's state lock held: hands the still to the host queue with
  // the capture generation it came from.
  void onCapturedJPEG(std::vector<std::uint8_t> jpeg);
  // Sends the still unless its capture generation has ended since.
  void deliverJPEGIfCurrent(std::int64_t generation, const std::vector<std::uint8_t>& jpeg);
  // One "screenFrame" to every still watcher that is ready for one.
  void sendJPEGFrame(const std::vector<std::uint8_t>& jpeg);
  // After a still's send: a phone that does not acknowledge, or whose send failed, counts the
  // still as acknowledged and a new still is asked for.
  void afterFrameSent(bool written, Peer& peer);

 private:
  // The completion of a still's send to the phone.
  Connection::SendCompletion jpegFrameSent(const std::shared_ptr<Peer>& peer);

  RemoteHost& host_;
};

}  // namespace tovrane
