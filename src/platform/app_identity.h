#pragma once

#include <string_view>

namespace tovrane {

// The application's identifier. The program carries it in an ELF note, so another copy of the
// app on disk is recognised without running it.
inline constexpr std::string_view kAppIdentifier = "app.tovrane.host";
// The note: section name, owner name and type.
inline constexpr std::string_view kAppNoteSection = ".note.tovrane.app";
inline constexpr std::string_view kAppNoteOwner = "Tovrane";
inline constexpr unsigned kAppNoteType = 1;
// The descriptor is the identifier, NUL-padded to this many bytes.
inline constexpr unsigned kAppNoteDescriptorSize = 32;

}  // namespace tovrane
