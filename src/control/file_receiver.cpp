#include "control/file_receiver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <utility>

#include "base/file_descriptor.h"
#include "control/download_name.h"

namespace tovrane {

namespace {

std::string_view uploadBytes(std::span<const std::uint8_t> data) {
  return {reinterpret_cast<const char*>(data.data()), data.size()};
}

std::error_code openDownloadsFolder(const std::filesystem::path& location, FileDescriptor& folder) {
  if (location.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
  std::error_code error;
  std::filesystem::create_directories(location, error);
  if (error) return error;
  folder.reset(::open(location.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return folder.get() < 0 ? lastSystemError() : std::error_code();
}

std::error_code syncToDisk(int fd) {
  return ::fsync(fd) == 0 ? std::error_code() : lastSystemError();
}

FileResult fileFailed(std::error_code error) {
  return {.status = FileStatus::failed, .error = error};
}

}  // namespace

// A hidden file inside Downloads that is deleted when it goes, unless it was moved to its name.
struct TemporaryDownload {
  FileDescriptor folder;
  std::string name;
  FileDescriptor file;

  ~TemporaryDownload() {
    file.reset();
    if (!name.empty()) ::unlinkat(folder.get(), name.c_str(), 0);
  }

  std::error_code create(const std::filesystem::path& location) {
    if (auto error = openDownloadsFolder(location, folder)) return error;
    const auto id = Uuid::random();
    if (!id) return std::make_error_code(std::errc::resource_unavailable_try_again);
    const std::string candidate = std::string(FileReceiver::kTemporaryPrefix) + id->toString() +
                                  std::string(FileReceiver::kTemporarySuffix);
    // Kept as the final file: 0666 less the user's umask (or the folder's default ACL), as a
    // browser saves downloads, so other tools and users see it as any other download.
    file.reset(
        ::openat(folder.get(), candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (file.get() < 0) return lastSystemError();
    name = candidate;
    return {};
  }

  // Makes the written bytes durable and moves the file to a free name of the series.
  Placement place(const std::string& destination, const RenameNoReplace& rename) {
    if (auto error = syncToDisk(file.get())) return {{}, error};
    file.reset();
    auto placed = placeWithoutReplacing(folder.get(), name, destination, rename);
    if (placed.error) return placed;
    name.clear();
    syncToDisk(folder.get());  // the new name survives a crash; the file is in place either way
    return placed;
  }
};

struct FileReceiver::Upload {
  std::string id;
  std::string name;
  std::int64_t size = 0;
  std::int64_t received = 0;
  std::int64_t nextIndex = 0;
  TemporaryDownload temporary;
};

FileReceiver::FileReceiver(const DownloadsFolder& downloads, const Clock& clock,
                           RenameNoReplace rename)
    : downloads_(downloads), clock_(clock), rename_(std::move(rename)) {}

FileReceiver::~FileReceiver() = default;

FileResult FileReceiver::save(std::string_view name, std::span<const std::uint8_t> data) {
  const auto destination = downloadName(name);
  if (!destination) return {.status = FileStatus::dropped};
  TemporaryDownload temporary;
  if (auto error = temporary.create(downloads_.location())) return fileFailed(error);
  if (auto error = writeAll(temporary.file.get(), uploadBytes(data))) return fileFailed(error);
  const auto placed = temporary.place(*destination, rename_);
  if (placed.error) return fileFailed(placed.error);
  return {.status = FileStatus::saved, .name = placed.name};
}

FileResult FileReceiver::receive(const Uuid& phone, const UploadChunk& chunk) {
  const std::string key = phone.toString();
  if (chunk.index == 0) {
    if (auto refused = start(phone, chunk)) return *refused;
  }
  const auto found = uploads_.find(key);
  if (found == uploads_.end() || found->second->id != chunk.id ||
      found->second->nextIndex != chunk.index) {
    uploads_.erase(key);
    return {.status = FileStatus::interrupted};
  }
  Upload& upload = *found->second;
  const auto count = static_cast<std::int64_t>(chunk.data.size());
  if (count > upload.size - upload.received) {
    uploads_.erase(found);
    return {.status = FileStatus::sizeMismatch};
  }
  if (auto error = writeAll(upload.temporary.file.get(), uploadBytes(chunk.data))) {
    uploads_.erase(found);
    return {.status = FileStatus::writeFailed, .error = error};
  }
  upload.received += count;
  ++upload.nextIndex;
  if (!chunk.last) return {.status = FileStatus::progress, .received = upload.received};
  auto finished = std::move(found->second);
  uploads_.erase(found);
  return finish(std::move(finished));
}

std::optional<FileResult> FileReceiver::start(const Uuid& phone, const UploadChunk& chunk) {
  uploads_.erase(phone.toString());
  if (!chunk.name || !chunk.size || *chunk.size < 1 || *chunk.size > kMaxUploadSize) {
    return FileResult{.status = FileStatus::invalidStart};
  }
  const std::uint64_t capacity = downloads_.availableBytes().value_or(0);
  if (static_cast<std::uint64_t>(*chunk.size) + kFreeSpaceMargin >= capacity) {
    return FileResult{.status = FileStatus::noSpace};
  }
  removeStaleTemporaryFiles();
  auto upload = std::make_unique<Upload>();
  upload->id = chunk.id;
  upload->name = *chunk.name;
  upload->size = *chunk.size;
  if (upload->temporary.create(downloads_.location())) {
    return FileResult{.status = FileStatus::cannotCreate};
  }
  uploads_[phone.toString()] = std::move(upload);
  return std::nullopt;
}

FileResult FileReceiver::finish(std::unique_ptr<Upload> upload) {
  const auto destination = downloadName(upload->name);
  if (upload->received != upload->size || !destination) return {.status = FileStatus::sizeMismatch};
  const auto placed = upload->temporary.place(*destination, rename_);
  if (placed.error) return fileFailed(placed.error);
  return {.status = FileStatus::saved, .name = placed.name};
}

void FileReceiver::discard(const Uuid& phone) { uploads_.erase(phone.toString()); }

void FileReceiver::removeStaleTemporaryFiles() {
  const auto location = downloads_.location();
  if (location.empty()) return;
  FileDescriptor folder(::open(location.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return;
  std::set<std::string> owned;
  for (const auto& [phone, upload] : uploads_) owned.insert(upload->temporary.name);
  const auto staleBefore = clock_.wallNow() - kStaleAfter;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(location, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix) ||
        owned.contains(name)) {
      continue;
    }
    struct stat status {};
    if (::fstatat(folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode)) {
      continue;
    }
    const auto modified = WallTime(std::chrono::duration_cast<WallTime::duration>(
        std::chrono::seconds(status.st_mtim.tv_sec) +
        std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
    if (modified < staleBefore) ::unlinkat(folder.get(), name.c_str(), 0);
  }
}

}  // namespace tovrane
