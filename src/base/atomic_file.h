#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>
#include <system_error>

namespace tovrane {

// Replaces path with data so that a reader sees either the old file or the new one, never a
// mix: temp file in the same folder, fsync, rename, fsync of the folder. The new file keeps the
// mode of the file it replaces; a new file gets newFileMode, and so does a symlink in path's
// place, which is replaced rather than written through. On failure no temp file is left.
std::error_code atomicWriteFile(const std::filesystem::path& path, std::string_view data,
                                mode_t newFileMode = 0600);

// Reads a whole file. ENOENT is reported as std::errc::no_such_file_or_directory.
std::error_code readWholeFile(const std::filesystem::path& path, std::string& out);

}  // namespace tovrane
