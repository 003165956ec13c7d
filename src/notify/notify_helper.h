#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tovrane {

class FileAccess;

// The folder ".tovrane" in the home folder: the relay's socket and the helper that agents run.
struct NotifyFolder {
  static constexpr std::string_view kFolderName = ".tovrane";
  static constexpr std::string_view kSocketName = "notify.sock";
  static constexpr std::string_view kHelperName = "tovrane-notify";
  // The netcat with Unix-socket support; Debian's default nc (netcat-traditional) has none.
  static constexpr std::string_view kNetcat = "/usr/bin/nc.openbsd";

  std::filesystem::path path;

  static NotifyFolder inHome(const std::filesystem::path& home) { return {home / kFolderName}; }
  // $HOME, else the password database's entry of this user.
  static NotifyFolder forCurrentUser();

  std::filesystem::path socketPath() const { return path / kSocketName; }
  std::filesystem::path helperPath() const { return path / kHelperName; }

  // Creates the folder with mode 0700, or narrows an existing one of ours to 0700. False when it
  // cannot be made, or when it belongs to another user: whoever owns it could replace the helper
  // that the agents run, so nothing is placed there.
  bool prepare(FileAccess& files) const;
  // Writes the helper script (mode 0755, atomically) into the prepared folder.
  bool installHelper(FileAccess& files) const;
};

// The helper script: sends "source:<name>", a line feed and its argument text (or its standard
// input) to the socket, and always exits 0, at once when no socket is there.
std::string notifyHelperScript();

// The line to show when the helper's netcat is missing, so hooks would send nothing; nothing
// when it is there.
std::optional<std::string> missingNetcatNotice();

}  // namespace tovrane
