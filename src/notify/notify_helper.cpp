/*
 * Finds the current user's notification folder, makes it private and writes into it the shell
 * script that forwards agent messages to the socket. installHelper() prepares the folder first and
 * writes nothing if that fails. missingNetcatNotice() tests the same netcat path that the script
 * text is built with.
 */
#include "notify/notify_helper.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "notify/file_access.h"

namespace tovrane {

NotifyFolder NotifyFolder::forCurrentUser() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return inHome(home);
  }
  const passwd* entry = ::getpwuid(::geteuid());
  return inHome(entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "/");
}

bool NotifyFolder::prepare(FileAccess& files) const {
  constexpr mode_t kPrivate = 0700;
  if (files.exists(path)) {
    const auto found = files.status(path);
    if (!found || !found->isDirectory || found->owner != ::geteuid()) return false;
    return found->mode == kPrivate || !files.setMode(path, kPrivate);
  }
  return !files.createDirectories(path, kPrivate);
}

bool NotifyFolder::installHelper(FileAccess& files) const {
  if (!prepare(files)) return false;
  const auto helper = helperPath();
  // Both calls return an error that is false on success. The separate setMode makes the executable
  // bits certain, whatever the umask did to the mode passed to write.
  return !files.write(helper, notifyHelperScript(), 0755) && !files.setMode(helper, 0755);
}

std::string notifyHelperScript() {
  // The source is shifted off before "$*" is used, so "tovrane-notify codex a b" sends
  // "source:codex", a line feed and "a b".
  return R"(#!/bin/sh
# Tovrane notification helper. Usage: tovrane-notify <claude|codex|other> [text]   (with no text, the text or JSON is read from stdin)
SOCK="${TOVRANE_NOTIFY_SOCK:-$HOME/.tovrane/notify.sock}"
SRC="${1:-other}"
[ $# -gt 0 ] && shift
[ -S "$SOCK" ] || exit 0
{ printf 'source:%s\n' "$SRC"; if [ $# -gt 0 ]; then printf '%s' "$*"; else cat; fi; } | )" +
         std::string(NotifyFolder::kNetcat) + R"( -N -U -w 2 "$SOCK" >/dev/null 2>&1
exit 0
)";
}

std::optional<std::string> missingNetcatNotice() {
  const std::string netcat(NotifyFolder::kNetcat);
  if (::access(netcat.c_str(), X_OK) == 0) return std::nullopt;
  return "Agent notifications cannot reach this computer: " + netcat +
         " is missing (install netcat-openbsd)";
}

}  // namespace tovrane
