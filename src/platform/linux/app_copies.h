#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace tovrane {

// Other copies of the application on disk, which the panel offers to move to the Trash.
namespace app_copies {

// Where copies usually end up, in this order: /usr/local/bin, ~/.local/bin, ~/Applications, the
// XDG download folder and the XDG desktop folder.
std::vector<std::filesystem::path> candidateFolders();

// The regular, executable, not hidden files directly in the folders (a missing folder is
// skipped) whose app note names `identifier` and that do not resolve to `running`, the running
// program; folder by folder, each folder's sorted by path.
std::vector<std::filesystem::path> otherCopies(const std::vector<std::filesystem::path>& folders,
                                               std::string_view identifier,
                                               const std::filesystem::path& running);

}  // namespace app_copies
}  // namespace tovrane
