#include "host/commands/file_commands.h"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/base64.h"
#include "base/task_queue.h"
#include "host/notices/notice_catalogue.h"
#include "host/notices/remote_notice.h"
#include "host/peer.h"
#include "host/protocol/command_fields.h"
#include "host/protocol/inbound_number.h"
#include "host/remote_host.h"

namespace tovrane {

namespace {

constexpr std::string_view kSaved = "Mentve a Mac Letöltések mappájába: ";
constexpr std::string_view kNotSaved = "A fájl nem menthető: ";
constexpr std::string_view kTooLargeOrInvalid = "A fájl túl nagy vagy érvénytelen.";
constexpr std::string_view kInvalidChunk = "A fájl érvénytelen.";
constexpr std::string_view kNoSpace = "Nincs elég szabad hely a Macen.";
constexpr std::string_view kCannotCreate = "A fájl nem menthető.";
constexpr std::string_view kInterrupted = "A fájlküldés megszakadt, próbáld újra.";
constexpr std::string_view kSizeMismatch = "A fájl mérete nem egyezik.";

// A single message holds at most this much Base64 text and this many bytes.
constexpr std::size_t kMaxFileText = 13'500'000;
constexpr std::size_t kMaxFileBytes = 10'000'000;
// The decoding buffer keeps its memory for the next chunk up to a chunk's most (1,400,000
// characters of Base64), so a steady upload does not map fresh pages for every chunk; a single
// file's larger buffer goes.
constexpr std::size_t kKeptDecodingBytes = 1'050'000;

nlohmann::json fileError(std::string_view text) { return {{"type", "error"}, {"message", text}}; }

// The notice goes along when the catalogue takes its argument.
nlohmann::json withFileNotice(nlohmann::json message, std::string_view code, std::string argument) {
  const auto notice = RemoteNotice::make(code, {std::move(argument)});
  return notice ? RemoteNotice::attach(std::move(message), *notice) : message;
}

// "data" decoded as strict Base64 from at most kMaxFileText characters into `bytes`.
bool decodeData(const InboundMessage& message, std::vector<std::uint8_t>& bytes) {
  const auto* value = message.find("data");
  if (value == nullptr || !value->is_string()) return false;
  const auto& text = value->get_ref<const std::string&>();
  if (text.size() > kMaxFileText) return false;
  return base64DecodeStrict(text, bytes);
}

// An index that is not a whole number (a Boolean, 0.5) neither starts nor continues an upload, so
// it cannot slip a start past the transfer cooldown.
std::optional<std::int64_t> chunkIndex(const InboundMessage& message) {
  const auto* index = message.find("index");
  if (index == nullptr) return std::nullopt;
  return exactInteger(*index);
}

// The announced size of an upload: a number (never a Boolean) whose integer part is in range.
std::optional<std::int64_t> announcedSize(const InboundMessage& message) {
  const auto* value = message.find("size");
  if (value == nullptr) return std::nullopt;
  const auto number = finiteNumber(*value);
  if (!number) return std::nullopt;
  return integerInRange(std::trunc(*number), 1, FileReceiver::kMaxUploadSize);
}

}  // namespace

FileCommands::FileCommands(RemoteHost& host, RenameNoReplace rename)
    : host_(host), receiver_(host.env_.downloads, host.env_.clock, std::move(rename)) {
  // The commands live as long as their host, which the task holds while it runs.
  host.postMain([this](RemoteHost&) { receiver_.removeStaleTemporaryFiles(); });
}

void FileCommands::file(const InboundMessage& message, const Peer& peer) {
  const bool decoded = decodeData(message, decoded_);
  const auto name = stringField(message, "name");
  if (decoded && decoded_.size() <= kMaxFileBytes && name) {
    reply(receiver_.save(*name, decoded_), {}, peer);
  } else {
    host_.send(fileError(kTooLargeOrInvalid), peer);
  }
  releaseLargeDecoding();
}

void FileCommands::chunk(const InboundMessage& message, const Peer& peer) {
  const auto id = stringField(message, "id");
  const auto index = chunkIndex(message);
  if (!id || !index || !decodeData(message, decoded_)) {
    receiver_.discard(peer.inputID);
    host_.send(fileError(kInvalidChunk), peer);
  } else {
    const auto* last = message.find("last");
    UploadChunk chunk{.id = *id,
                      .index = *index,
                      .data = decoded_,
                      .last = last != nullptr && last->is_boolean() && last->get<bool>()};
    if (chunk.index == 0) {
      chunk.name = stringField(message, "name");
      chunk.size = announcedSize(message);
    }
    reply(receiver_.receive(peer.inputID, chunk), *id, peer);
  }
  releaseLargeDecoding();
}

void FileCommands::releaseLargeDecoding() {
  if (decoded_.capacity() > kKeptDecodingBytes) decoded_ = {};
}

void FileCommands::reply(const FileResult& result, const std::string& uploadID, const Peer& peer) {
  switch (result.status) {
    case FileStatus::progress:
      return host_.send({{"type", "fileProgress"}, {"id", uploadID}, {"received", result.received}},
                        peer);
    case FileStatus::saved:
      return host_.send(
          withFileNotice({{"type", "activity"}, {"message", std::string(kSaved) + result.name}},
                         notice_code::kFileSaved, result.name),
          peer);
    case FileStatus::failed: {
      const std::string description = result.error.message();
      return host_.send(
          withFileNotice(fileError(std::string(kNotSaved) + description), notice_code::kFileFailed,
                         RemoteNotice::argument(description)),
          peer);
    }
    case FileStatus::dropped:
      return;
    case FileStatus::invalidStart:
      return host_.send(fileError(kTooLargeOrInvalid), peer);
    case FileStatus::noSpace:
      return host_.send(fileError(kNoSpace), peer);
    case FileStatus::cannotCreate:
      return host_.send(fileError(kCannotCreate), peer);
    case FileStatus::interrupted:
      return host_.send(fileError(kInterrupted), peer);
    case FileStatus::sizeMismatch:
      return host_.send(fileError(kSizeMismatch), peer);
    case FileStatus::writeFailed:
      return host_.send(fileError(std::string(kNotSaved) + result.error.message()), peer);
  }
}

}  // namespace tovrane
