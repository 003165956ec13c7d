#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tovrane {

// The longest name most Linux file systems hold, in bytes (NAME_MAX).
inline constexpr std::size_t kMaxNameBytes = 255;

// The name a file sent from a phone is saved under: the last component of the name read as a
// path (a trailing slash ignored). Nothing for an empty component, "." and "..", and for any name
// holding a NUL, which would otherwise cut the path the system sees ("..\0x" would be "..").
std::optional<std::string> downloadName(std::string_view sent);

// The n-th name of the series a clash walks through: the name itself for n = 1, then " n" before
// the last extension ("report.pdf" → "report 2.pdf", "archive.tar.gz" → "archive.tar 2.gz",
// "notes" → "notes 2"). A leading dot does not start an extension (".profile" → ".profile 2").
// Where the number would take the name past maxBytes (the file system's limit for one name), the
// part before the extension gives up whole characters from its end to make room; a name whose
// extension leaves no such room is cut as a whole before the number.
std::string numberedName(const std::string& name, int n, std::size_t maxBytes = kMaxNameBytes);

}  // namespace tovrane
