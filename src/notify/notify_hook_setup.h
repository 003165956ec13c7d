#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tovrane {

class FileAccess;

// The outcome of connecting or disconnecting an agent; the numbers are stable.
enum class NotifyHookResult {
  installed = 0,
  removed = 1,
  alreadyInstalled = 2,
  nothingToRemove = 3,
  foreignNotifyCommandKept = 4,
  failed = 5,
};

// Connects Claude Code (hooks in ~/.claude/settings.json) and Codex (the top-level notify
// command in ~/.codex/config.toml) to the notification helper, and takes them out again. The
// user's own entries stay; the first change of a file leaves a ".tovrane-backup" copy. A config
// file that is a symlink is edited at its target. Nothing is written when the result could
// lose or change anything of the user's.
class NotifyHookSetup {
 public:
  static constexpr std::string_view kMarker = "tovrane-notify";
  static constexpr std::string_view kOriginalMarker = "# tovrane-original-notify = ";

  NotifyHookSetup(std::filesystem::path home, FileAccess& files);
  static NotifyHookSetup forCurrentUser();

  const std::filesystem::path& home() const { return home_; }
  std::filesystem::path helperPath() const;
  std::filesystem::path claudeSettingsPath() const;
  std::filesystem::path codexConfigPath() const;
  std::filesystem::path chainScriptPath() const;

  NotifyHookResult installClaude();
  NotifyHookResult removeClaude();
  NotifyHookResult installCodex();
  NotifyHookResult removeCodex();

  // Copies the file to its name + ".tovrane-backup" unless something is there already.
  void backup(const std::filesystem::path& file);

  // The shell command of the Claude Code hook and the chain script's path as a shell word.
  static std::string shellWord(std::string_view text);
  // A TOML basic string, quotes included.
  static std::string tomlString(std::string_view text);

 private:
  std::filesystem::path home_;
  FileAccess& files_;
};

}  // namespace tovrane
