/*
 * Holds the settings in memory as one JSON object and rewrites the whole file after a change. The
 * constructor loads the file once; after that the public calls work on values_ under mutex_, and
 * the changing ones end in persistLocked() with the lock still held. mustSetAside_ links loading
 * to saving: load() sets it when a file exists but is unusable, and persistLocked() writes nothing
 * until setAsideUnusableFileLocked() has cleared it. Failures are reported, not returned to the
 * caller.
 */
#include "platform/linux/json_file_settings.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "base/atomic_file.h"
#include "base/xdg_paths.h"

namespace tovrane {
namespace {

// The host's event log may not exist yet when settings are read, so problems go to stderr.
void report(const std::string& message) { std::fprintf(stderr, "tovrane: %s\n", message.c_str()); }

std::string quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

// Creates the missing folders of path, private to the user as the XDG rules ask.
std::error_code createPrivateFolders(const std::filesystem::path& folder) {
  std::filesystem::path partial;
  // Tries each prefix in turn: for /home/u/.config that is /, /home, /home/u and /home/u/.config.
  // Folders that exist answer EEXIST and keep their modes; a plain file in the middle makes the
  // next mkdir fail with ENOTDIR.
  for (const auto& part : folder) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      return {errno, std::generic_category()};
    }
  }
  return {};
}

std::string utcTimestamp() {
  // Only labels the kept copy; no measurement depends on it.
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char text[32];
  // A four-digit year gives 16 characters, so the buffer has room for the terminator.
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

// Renames from to to unless to exists. Falls back to a check-then-rename on file systems that
// lack RENAME_NOREPLACE.
int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // These two errors are taken to mean that the flag is not supported; others, EEXIST included,
  // reach the caller through errno.
  if (errno != EINVAL && errno != ENOSYS) return -1;
  struct stat existing {};
  // lstat does not follow links, so a dangling symlink also counts as a taken name.
  if (::lstat(to.c_str(), &existing) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::rename(from.c_str(), to.c_str());
}

}  // namespace

std::filesystem::path JsonFileSettings::defaultPath() {
  return xdgConfigHome() / "tovrane" / "settings.json";
}

// load() takes no lock, because no other thread can know the object yet.
JsonFileSettings::JsonFileSettings(std::filesystem::path path) : path_(std::move(path)) { load(); }

void JsonFileSettings::load() {
  std::string text;
  if (const std::error_code error = readWholeFile(path_, text)) {
    // A missing file is an ordinary first start: there is nothing to keep, so mustSetAside_ stays
    // false.
    if (error == std::errc::no_such_file_or_directory) return;
    report("cannot read the settings file " + quoted(path_) + " (" + error.message() +
           "); starting with empty settings. The file will be kept beside it before the first "
           "change is saved.");
    mustSetAside_ = true;
    return;
  }
  // Without exceptions a syntax error gives a discarded value, which is not an object. The one
  // check below therefore catches broken text, an empty file and valid JSON of another kind, such
  // as [1].
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) {
    report("the settings file " + quoted(path_) +
           (parsed.is_discarded() ? " is not valid JSON" : " does not hold a JSON object") +
           "; starting with empty settings. The file will be kept beside it before the first "
           "change is saved.");
    mustSetAside_ = true;
    return;
  }
  values_ = std::move(parsed);
}

std::optional<nlohmann::json> JsonFileSettings::value(std::string_view key) const {
  std::lock_guard lock(mutex_);
  const auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  return *found;
}

void JsonFileSettings::setValue(std::string_view key, nlohmann::json value) {
  std::lock_guard lock(mutex_);
  values_[std::string(key)] = std::move(value);
  persistLocked();
}

void JsonFileSettings::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  // Removing an absent key changes nothing, so it neither writes the file nor sets an unusable one
  // aside.
  if (values_.erase(std::string(key)) == 0) return;
  persistLocked();
}

// The caller must hold mutex_, which also keeps two writes from overlapping. While setting aside
// fails, mustSetAside_ stays true and the next change tries again.
void JsonFileSettings::persistLocked() {
  if (mustSetAside_ && !setAsideUnusableFileLocked()) {
    report("the change is kept in memory only, so that the unusable settings file " +
           quoted(path_) + " is not lost.");
    return;
  }
  // Strings from outside may hold ill-formed UTF-8; store U+FFFD rather than fail the write.
  const std::string text =
      values_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  std::error_code error;
  if (path_.has_parent_path()) error = createPrivateFolders(path_.parent_path());
  if (!error) error = atomicWriteFile(path_, text, 0600);
  if (error) {
    report("cannot save the settings file " + quoted(path_) + " (" + error.message() +
           "); the change is kept in memory only.");
  }
}

bool JsonFileSettings::setAsideUnusableFileLocked() {
  const std::string base = path_.string() + ".corrupt-" + utcTimestamp();
  for (int attempt = 1; attempt <= 100; ++attempt) {
    // Two copies kept within one second would share a name. The first attempt uses the plain name,
    // the second appends "-2", and the last "-100".
    const std::filesystem::path keptAs = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    const int failure = renameNoReplace(path_, keptAs) == 0 ? 0 : errno;
    if (failure == 0) {
      report("kept the unusable settings file as " + quoted(keptAs) + ".");
      mustSetAside_ = false;
      return true;
    }
    if (failure == ENOENT) {  // gone meanwhile: nothing left to keep
      mustSetAside_ = false;
      return true;
    }
    // Only a taken name is worth another attempt. For other errors the flag stays set, so the file
    // is not overwritten.
    if (failure != EEXIST) {
      report("cannot keep the unusable settings file " + quoted(path_) + " as " + quoted(keptAs) +
             " (" + std::generic_category().message(failure) + ").");
      return false;
    }
  }
  report("cannot find a free name to keep the unusable settings file " + quoted(path_) + ".");
  return false;
}

}  // namespace tovrane
