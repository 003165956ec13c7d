#pragma once

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "control/remote_image_error.h"
#include "host/protocol/inbound_message.h"

namespace tovrane {

class Peer;
class RemoteHost;
class TaskQueue;

// "clipboardImage": a phone's photo pasted into the focused field. Admitted on the host queue;
// the application in front is noted on the main queue; the photo is decoded on the photo queue;
// the checks and the paste run on the main queue; the reply goes, and the phone's in-flight
// mark ends, on the host queue. Every command gets exactly one "imageResult".
class PhotoCommands {
 public:
  // Two admissions of one phone are at least this far apart, however soon the first finished.
  static constexpr std::chrono::seconds kSpacing{2};
  // The fixed texts of these two replies; the other failures speak the interface language.
  static constexpr std::string_view kBusy = "A photo is already being sent.";
  static constexpr std::string_view kDisconnected = "Connect to your Mac before inserting a photo.";

  // Host queue, from the router.
  static void handle(RemoteHost& host, const InboundMessage& message,
                     const std::shared_ptr<Peer>& peer);
  // Host queue: the phone's session is active and is still the one that sent the photo (a new
  // "hello" makes another), and the token still names the phone's device (a revoked device's
  // no longer does).
  static bool isRequestSessionCurrent(const RemoteHost& host, const Peer& peer,
                                      const std::string& sessionID, const std::string& token);

 private:
  struct Insert;
  using InsertPointer = std::shared_ptr<Insert>;

  // Main queue: notes the application in front and hands the photo to the photo queue.
  static void begin(RemoteHost& host, InsertPointer insert);
  // Photo queue: the PNG, then back to the main queue.
  static void decode(TaskQueue& mainQueue, std::weak_ptr<RemoteHost> weak, InsertPointer insert);
  // Main queue: the checks and the paste.
  static void insertPhoto(RemoteHost& host, InsertPointer insert);
  static nlohmann::json outcomeMessage(const RemoteHost& host, const Insert& insert,
                                       std::optional<RemoteImageError> failure);
  // Main queue: the reply and the end of the in-flight mark, both on the host queue.
  static void finish(RemoteHost& host, InsertPointer insert, nlohmann::json reply);
};

}  // namespace tovrane
