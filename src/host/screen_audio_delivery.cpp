#include "host/screen_audio_delivery.h"

#include "host/media_delivery.h"
#include "host/peer.h"
#include "host/remote_host.h"
#include "host/screen_video_pipeline.h"
#include "stream/audio_framing.h"
#include "stream/screen_streamer.h"

namespace tovrane {

ScreenAudioDelivery::ScreenAudioDelivery(RemoteHost& host) : host_(host) {}

void ScreenAudioDelivery::configure() {
  host_.env_.screenStreamer.setOnAudio([w = host_.weak()](const AudioSampleBuffer& audio) {
    if (auto host = w.lock()) host->video().audio().handleCapturedAudio(audio);
  });
  // Runs inside the audio lock: only hands the packet over.
  host_.env_.audioEncoder.setOnPacket([w = host_.weak()](const ScreenAudioEncoder::Packet& packet) {
    if (auto host = w.lock()) {
      host->postHost([packet](RemoteHost& h) { h.video().audio().deliverAudioPacket(packet); });
    }
  });
}

void ScreenAudioDelivery::updateDemand() {
  bool listening = false;
  for (const auto& [connection, peer] : host_.peers()) {
    listening = listening || (peer->screenWatching && peer->videoStream && peer->audioEnabled);
  }
  host_.env_.screenStreamer.setWantsAudio(listening);
  if (listening) return;
  std::lock_guard lock(audioLock_);
  host_.env_.audioEncoder.reset();
}

void ScreenAudioDelivery::handleCapturedAudio(const AudioSampleBuffer& audio) {
  std::lock_guard lock(audioLock_);
  host_.env_.audioEncoder.encode(audio);
}

void ScreenAudioDelivery::deliverAudioPacket(const ScreenAudioEncoder::Packet& packet) {
  // Expired sessions are left to the next video or still delivery.
  for (const auto& [connection, peer] : host_.peers()) {
    if (!peer->screenWatching || !peer->videoStream || !peer->audioEnabled) continue;
    if (peer->frameSequence - peer->lastAckedSequence > kMaxVideoFramesInFlight) continue;
    // Dropped, not queued: it reads again to live sound. The packet uses no number.
    if (peer->connection->sendBacklog().oldestAge >= kMaxSendBacklogAge) continue;
    ++peer->audioSequence;
    auto frame = AudioFraming::encode(MediaDelivery::wireNumber(peer->audioSequence),
                                      packet.presentationMs, packet.data);
    // A refused packet still uses its number.
    if (!frame) continue;
    peer->connection->send(std::move(*frame), MediaDelivery::cancelOnSendError(host_.weak(), peer));
  }
}

}  // namespace tovrane
