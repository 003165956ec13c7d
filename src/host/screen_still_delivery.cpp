#include "host/screen_still_delivery.h"

#include <nlohmann/json.hpp>
#include <string>

#include "base/base64.h"
#include "host/media_delivery.h"
#include "host/peer.h"
#include "host/remote_host.h"
#include "host/screen_video_pipeline.h"
#include "stream/screen_streamer.h"

namespace tovrane {

ScreenStillDelivery::ScreenStillDelivery(RemoteHost& host) : host_(host) {}

void ScreenStillDelivery::configure() {
  host_.env_.screenStreamer.setOnFrame([w = host_.weak()](std::vector<std::uint8_t> jpeg) {
    if (auto host = w.lock()) host->video().stills().onCapturedJPEG(std::move(jpeg));
  });
}

void ScreenStillDelivery::onCapturedJPEG(std::vector<std::uint8_t> jpeg) {
  const std::int64_t generation = host_.env_.screenStreamer.state().generation;
  host_.postHost([generation, jpeg = std::move(jpeg)](RemoteHost& h) {
    h.video().stills().deliverJPEGIfCurrent(generation, jpeg);
  });
}

void ScreenStillDelivery::deliverJPEGIfCurrent(std::int64_t generation,
                                               const std::vector<std::uint8_t>& jpeg) {
  const auto capture = host_.env_.screenStreamer.state();
  if (!capture.running || capture.generation != generation) return;
  sendJPEGFrame(jpeg);
}

void ScreenStillDelivery::sendJPEGFrame(const std::vector<std::uint8_t>& jpeg) {
  MediaDelivery::expireInactiveSessions(host_, host_.env_.clock);
  std::vector<std::shared_ptr<Peer>> targets;
  for (const auto& [connection, peer] : host_.peers()) {
    if (peer->screenWatching && !peer->videoStream &&
        peer->frameSequence - peer->lastAckedSequence <= kMaxStillsInFlight) {
      targets.push_back(peer);
    }
  }
  if (targets.empty()) return;
  // The picture and the pointer are the same for every phone; only the numbers differ.
  nlohmann::json message = host_.video().cursorPayload();
  message["type"] = "screenFrame";
  message["jpeg"] = base64Encode(jpeg);
  for (const auto& target : targets) {
    Peer& peer = *target;
    ++peer.frameSequence;
    message["sequence"] = peer.frameSequence;
    message["cursorSequence"] = peer.lastAppliedCursorSequence;
    std::string bytes;
    try {
      bytes = message.dump();
    } catch (const nlohmann::json::exception&) {
      // This phone misses the still; its number stays used.
      continue;
    }
    bytes.push_back('\n');
    peer.connection->send(std::move(bytes), jpegFrameSent(target));
  }
  // A phone that acknowledges and had nothing in flight may have the next still at once; the
  // one request serves every phone that is ready when the still is made.
  for (const auto& target : targets) {
    if (target->acknowledgeFrames && target->frameSequence - target->lastAckedSequence < 2) {
      host_.env_.screenStreamer.requestFrame();
      break;
    }
  }
}

Connection::SendCompletion ScreenStillDelivery::jpegFrameSent(const std::shared_ptr<Peer>& peer) {
  // The completion runs on the host queue; its work waits behind what runs now, as for a send
  // that completes later, and runs only while the phone still exists.
  return [host = host_.weak(), peer = std::weak_ptr<Peer>(peer)](bool written) {
    if (auto current = host.lock()) {
      current->postHost([peer, written](RemoteHost& h) {
        if (auto target = peer.lock()) h.video().stills().afterFrameSent(written, *target);
      });
    }
  };
}

void ScreenStillDelivery::afterFrameSent(bool written, Peer& peer) {
  // A phone that acknowledges asks for the next still with its "screenAck".
  if (written && peer.acknowledgeFrames) return;
  peer.lastAckedSequence = peer.frameSequence;
  host_.env_.screenStreamer.requestFrame();
}

}  // namespace tovrane
