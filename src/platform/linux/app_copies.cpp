/*
 * Searches folders for executables that carry the same application identifier as the running
 * program. otherCopies resolves the running path once, then hands each directory entry to isCopy,
 * which tests the file's properties before it reads the app note. A file system error skips the
 * entry or ends that folder's listing, and what was found up to then is kept.
 */
#include "platform/linux/app_copies.h"

#include <unistd.h>

#include <algorithm>

#include "base/xdg_paths.h"
#include "platform/linux/elf_app_note.h"
#include "platform/linux/xdg_user_dirs.h"

namespace tovrane::app_copies {
namespace {

// Follows symlinks, so two routes to one file compare equal. A path that cannot be followed is
// only tidied as text: /a/b/../c becomes /a/c.
std::filesystem::path resolved(const std::filesystem::path& path) {
  std::error_code error;
  auto canonical = std::filesystem::canonical(path, error);
  return error ? path.lexically_normal() : canonical;
}

bool isCopy(const std::filesystem::directory_entry& entry, std::string_view identifier,
            const std::filesystem::path& own) {
  std::error_code error;
  if (entry.path().filename().string().starts_with('.')) return false;
  if (!entry.is_regular_file(error)) return false;
  if (access(entry.path().c_str(), X_OK) != 0) return false;
  // The regular-file test looks through symlinks, so a link in ~/.local/bin to the running program
  // gets this far and is ruled out here.
  if (resolved(entry.path()) == own) return false;
  const auto found = readElfAppIdentifier(entry.path());
  return found && *found == identifier;
}

}  // namespace

std::vector<std::filesystem::path> candidateFolders() {
  const std::filesystem::path home = homeDirectory();
  return {"/usr/local/bin", home / ".local" / "bin", home / "Applications",
          xdgUserDirectory("DOWNLOAD", "Downloads"), xdgUserDirectory("DESKTOP", "Desktop")};
}

std::vector<std::filesystem::path> otherCopies(const std::vector<std::filesystem::path>& folders,
                                               std::string_view identifier,
                                               const std::filesystem::path& running) {
  std::vector<std::filesystem::path> copies;
  if (identifier.empty()) return copies;
  const auto own = resolved(running);
  for (const auto& folder : folders) {
    std::error_code error;
    std::vector<std::filesystem::path> found;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
      if (isCopy(*entry, identifier, own)) found.push_back(entry->path());
    }
    // A directory listing has no order of its own; sorted, the warning lists stay put.
    std::sort(found.begin(), found.end());
    copies.insert(copies.end(), found.begin(), found.end());
  }
  return copies;
}

}  // namespace tovrane::app_copies
