/*
 * Serves a phone's requests to read and replace this computer's clipboard. Text takes one step: it
 * is read or written, cut to the shared limit, and answered. A picture takes three: the clipboard
 * callback hands it to the utility queue for encoding, and the finished message goes on to the
 * host queue for sending. Nothing is kept between calls, so requests do not depend on each other.
 */
#include "host/commands/clipboard_commands.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/base64.h"
#include "base/task_queue.h"
#include "base/utf8.h"
#include "control/image_transcoder.h"
#include "host/peer.h"
#include "host/protocol/command_fields.h"
#include "host/remote_host.h"
#include "platform/clipboard.h"

namespace tovrane {

namespace {

constexpr std::string_view kCopied = "Szöveg a Mac vágólapjára másolva";

nlohmann::json pictureMessage(const std::optional<EncodedPicture>& picture) {
  // The phone gets the same "empty" reply whether the clipboard held no picture or its pixels
  // failed the check in payloadFor.
  if (!picture) return {{"type", "clipboardPicture"}, {"empty", true}};
  return {{"type", "clipboardPicture"},
          {"format", picture->format},
          {"width", picture->width},
          {"height", picture->height},
          {"data", base64Encode(picture->data)}};
}

std::optional<EncodedPicture> payloadFor(std::optional<ClipboardImage> image) {
  if (!image) return std::nullopt;
  // Moves the pixel buffer out of the image, so after this line only its other fields, such as
  // hasAlpha, may still be read.
  const RgbaImage pixels{image->width, image->height, std::move(image->rgba)};
  if (!pixels.valid()) return std::nullopt;
  return image_transcoder::clipboardPayload(pixels, image->hasAlpha);
}

}  // namespace

void ClipboardCommands::get(RemoteHost& host, const std::shared_ptr<Peer>& peer) {
  // The callback holds the host weakly, so a pending read does not keep it alive, but holds the
  // peer strongly, so the reply still has its target.
  host.env_.clipboard.readText([weak = host.weak_from_this(), peer](const std::string& text) {
    const auto held = weak.lock();
    if (!held) return;
    held->send({{"type", "clipboard"}, {"text", utf8::graphemePrefix(text, kMaxCharacters)}},
               *peer);
  });
}

void ClipboardCommands::set(RemoteHost& host, const InboundMessage& message, const Peer& peer) {
  const std::string text = stringField(message, "text", "");
  // Cut before it is stored, so text over the limit never reaches the clipboard whole. The cut
  // falls between grapheme clusters, so an emoji built from several code points is kept or dropped
  // as one.
  host.env_.clipboard.setText(std::string(utf8::graphemePrefix(text, kMaxCharacters)));
  host.send({{"type", "activity"}, {"message", kCopied}}, peer);
}

void ClipboardCommands::imageGet(RemoteHost& host, const std::shared_ptr<Peer>& peer) {
  // The queues outlive the host; the host itself may be gone by the time the picture is ready.
  host.env_.clipboard.readImage([&encoding = host.env_.utilityQueue,
                                 &replying = host.env_.hostQueue, weak = host.weak_from_this(),
                                 peer](std::optional<ClipboardImage> image) {
    encoding.post([&replying, weak, peer, image = std::move(image)]() mutable {
      // Building the message here keeps the Base64 work, as well as the image encoding, off the
      // host queue. The closure is mutable because the image is moved out of it.
      auto message = pictureMessage(payloadFor(std::move(image)));
      replying.post([weak, peer, message = std::move(message)] {
        // Answered on the connection of the phone that asked, with no second re-check.
        if (const auto held = weak.lock()) held->send(message, *peer);
      });
    });
  });
}

}  // namespace tovrane
