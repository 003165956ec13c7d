#pragma once

#include <filesystem>
#include <vector>

namespace tovrane {

// Moves each file to the user's Trash; a file that cannot be moved stays where it is.
void moveToTrash(const std::vector<std::filesystem::path>& files);

}  // namespace tovrane
