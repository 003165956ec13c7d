#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tovrane {

// The application identifier in the file's app note, read from its section headers without
// running it; none for a file that is not a 64-bit ELF file of this machine's byte order or has
// no such note.
std::optional<std::string> readElfAppIdentifier(const std::filesystem::path& file);

}  // namespace tovrane
