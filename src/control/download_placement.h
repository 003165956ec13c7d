#pragma once

#include <functional>
#include <string>
#include <system_error>

namespace tovrane {

// renameat2(RENAME_NOREPLACE) within one folder: 0, or the errno. Replaced by tests to act as a
// file system without the flag (EINVAL) or to create a file just before the move.
using RenameNoReplace =
    std::function<int(int folder, const std::string& from, const std::string& to)>;
int renameNoReplace(int folder, const std::string& from, const std::string& to);

struct Placement {
  std::string name;  // the name the file got; empty on failure
  std::error_code error;
};

// Moves the file `temporary` of the folder to the first free name of `name`'s numbered series
// (numberedName, within the folder's file system's limit for a name). It never replaces anything: a
// name taken at the very moment of the move is skipped. Where the file system refuses
// RENAME_NOREPLACE (NFS, most FUSE), the name is first reserved by creating it exclusively and the
// file then moved over that placeholder.
Placement placeWithoutReplacing(int folder, const std::string& temporary, const std::string& name,
                                const RenameNoReplace& rename = renameNoReplace);

}  // namespace tovrane
