#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "control/file_receiver.h"
#include "host/protocol/inbound_message.h"

namespace tovrane {

class Peer;
class RemoteHost;

// "file" and "fileChunk": files from a phone into the Downloads folder. The uploads belong to
// this object on the main queue, one per phone; a phone that leaves has its upload discarded
// here too, after its last command. Main queue, after the router's peer re-check.
class FileCommands {
 public:
  // Temporary files that a crash left behind go once the main queue runs.
  explicit FileCommands(RemoteHost& host, RenameNoReplace rename = renameNoReplace);

  void file(const InboundMessage& message, const Peer& peer);
  void chunk(const InboundMessage& message, const Peer& peer);
  // The phone has gone: its upload and temporary file go.
  void forget(const Uuid& phone) { receiver_.discard(phone); }

 private:
  void reply(const FileResult& result, const std::string& uploadID, const Peer& peer);
  // Keeps the decoding buffer's memory only up to a chunk's size.
  void releaseLargeDecoding();

  RemoteHost& host_;
  FileReceiver receiver_;
  std::vector<std::uint8_t> decoded_;  // the last "data", reused
};

}  // namespace tovrane
