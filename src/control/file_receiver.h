#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "base/clock.h"
#include "base/uuid.h"
#include "control/download_placement.h"
#include "platform/downloads_folder.h"

namespace tovrane {

// How a file or a chunk of an upload went.
enum class FileStatus {
  progress,      // the chunk was written; more are due
  saved,         // the file is in Downloads under `name`
  failed,        // writing or moving into Downloads failed with `error`
  dropped,       // a single file whose name has no usable last component: nothing written
  invalidStart,  // a first chunk without a usable name or size
  noSpace,       // the size and the safety margin do not fit on the Downloads volume
  cannotCreate,  // the temporary file could not be made
  interrupted,   // a chunk that does not continue the phone's upload
  sizeMismatch,  // more bytes than announced, or fewer (or no usable name) at the end
  writeFailed,   // writing a chunk failed with `error`
};

struct FileResult {
  FileStatus status;
  std::string name{};         // saved: the file's name in Downloads
  std::int64_t received = 0;  // progress: bytes written so far
  std::error_code error{};    // failed, writeFailed
};

// One chunk of a phone's upload, its fields already read from the message.
struct UploadChunk {
  std::string id{};
  std::int64_t index = 0;
  std::span<const std::uint8_t> data{};
  bool last = false;
  // With index 0: the file's name and announced size; nothing where the phone sent none usable.
  std::optional<std::string> name{};
  std::optional<std::int64_t> size{};
};

// Files from phones into the Downloads folder: single files, and each phone's chunked upload,
// which it alone owns, keyed by the phone's input identity. Data goes to a hidden temporary file
// inside Downloads, on the same volume as its destination, and is moved to a free name without
// ever replacing a file. Main queue only.
class FileReceiver {
 public:
  static constexpr std::int64_t kMaxUploadSize = 53'687'091'200;
  // Room left on the volume after an upload.
  static constexpr std::uint64_t kFreeSpaceMargin = 200'000'000;
  // Temporary files of uploads no one owns any more (a crash) go after this long.
  static constexpr std::chrono::hours kStaleAfter{1};
  static constexpr std::string_view kTemporaryPrefix = ".tovrane-upload-";
  static constexpr std::string_view kTemporarySuffix = ".part";

  FileReceiver(const DownloadsFolder& downloads, const Clock& clock,
               RenameNoReplace rename = renameNoReplace);
  ~FileReceiver();
  FileReceiver(const FileReceiver&) = delete;
  FileReceiver& operator=(const FileReceiver&) = delete;

  // A whole file in one piece.
  FileResult save(std::string_view name, std::span<const std::uint8_t> data);
  // The next chunk of the phone's upload; chunk 0 starts a new one, discarding the one before.
  // Every result but progress ends the upload and deletes its temporary file.
  FileResult receive(const Uuid& phone, const UploadChunk& chunk);
  // Ends the phone's upload, if any, deleting its temporary file.
  void discard(const Uuid& phone);
  // Deletes temporary files in Downloads that no upload owns and that are older than
  // kStaleAfter.
  void removeStaleTemporaryFiles();

 private:
  struct Upload;
  // Starts the phone's upload with chunk 0; the refusal, or nothing once it runs.
  std::optional<FileResult> start(const Uuid& phone, const UploadChunk& chunk);
  FileResult finish(std::unique_ptr<Upload> upload);

  const DownloadsFolder& downloads_;
  const Clock& clock_;
  const RenameNoReplace rename_;
  std::map<std::string, std::unique_ptr<Upload>> uploads_;
};

}  // namespace tovrane
