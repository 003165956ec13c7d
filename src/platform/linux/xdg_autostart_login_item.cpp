/*
 * Makes the program start at login by keeping a desktop entry in the autostart folder. That file
 * is the only record of the registration: status() reads it afresh on each call, so a change made
 * in the session settings shows at the next one. registerItem() writes the entry whole, with the
 * executable's path escaped at two levels, and unregisterItem() deletes it.
 */
#include "platform/linux/xdg_autostart_login_item.h"

#include <utility>

#include "base/atomic_file.h"
#include "base/utf8.h"

namespace tovrane {
namespace {

constexpr std::string_view kEntryName = "tovrane.desktop";
constexpr std::string_view kMainGroup = "[Desktop Entry]";

bool needsQuoting(std::string_view argument) {
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#`()";
  // An empty argument needs quotes too, or it would vanish from the command line. The percent sign
  // is not in the list because quoting does not protect it.
  return argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos;
}

// The Exec key's own level: quoting, and field codes that must not be expanded.
std::string quoteForExec(std::string_view argument) {
  const bool quoted = needsQuoting(argument);
  std::string out;
  if (quoted) out += '"';
  for (const char c : argument) {
    if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    // Doubled with or without quotes: 50% becomes 50%%.
    if (c == '%') out += '%';
    out += c;
  }
  if (quoted) out += '"';
  return out;
}

// The key-file level, which readers undo before they look at the quoting.
std::string escapeKeyFileString(std::string_view value) {
  std::string out;
  for (const char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  // A carriage return is dropped at the end only, so lines ending in CRLF still compare equal.
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Whether the main group switches the entry off, the two ways session settings do it.
bool switchedOff(std::string_view contents) {
  bool inMainGroup = false;
  while (!contents.empty()) {
    const auto end = contents.find('\n');
    const std::string_view line = trim(contents.substr(0, end));
    // A last line without a newline is still examined; emptying the view then ends the loop.
    contents = end == std::string_view::npos ? std::string_view() : contents.substr(end + 1);
    if (line.starts_with('[')) {
      // Any other group's header clears the flag, so the same keys in an action's group don't
      // count.
      inMainGroup = line == kMainGroup;
      continue;
    }
    const auto equals = line.find('=');
    if (!inMainGroup || equals == std::string_view::npos) continue;
    const std::string_view key = trim(line.substr(0, equals));
    const std::string_view value = trim(line.substr(equals + 1));
    if ((key == "Hidden" && value == "true") ||
        (key == "X-GNOME-Autostart-enabled" && value == "false")) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string desktopEntryExecArgument(std::string_view argument) {
  // Quoting comes first because readers undo the levels in reverse. For /opt/a $b it gives "/opt/a
  // \$b", and the key-file level then doubles the backslash: "/opt/a \\$b".
  return escapeKeyFileString(quoteForExec(argument));
}

XdgAutostartLoginItem::XdgAutostartLoginItem(std::filesystem::path executable,
                                             std::filesystem::path autostartFolder)
    : executable_(std::move(executable)), entryPath_(std::move(autostartFolder) / kEntryName) {}

LoginItemStatus XdgAutostartLoginItem::status() const {
  std::string contents;
  // Any failed read counts as not registered, not just a missing file.
  if (readWholeFile(entryPath_, contents)) return LoginItemStatus::notRegistered;
  return switchedOff(contents) ? LoginItemStatus::switchedOffByUser : LoginItemStatus::enabled;
}

std::error_code XdgAutostartLoginItem::registerItem() {
  const std::string& path = executable_.native();
  // Desktop entries are UTF-8 throughout; anything else would be read back as a different path.
  if (!utf8::isValid(path)) return std::make_error_code(std::errc::illegal_byte_sequence);
  std::error_code error;
  std::filesystem::create_directories(entryPath_.parent_path(), error);
  if (error) return error;
  std::string entry;
  entry += kMainGroup;
  entry += "\nType=Application\nName=Tovrane\nExec=";
  entry += desktopEntryExecArgument(path);
  // Since the old entry is replaced whole, registering again also undoes a switch-off by the user.
  entry += "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  return atomicWriteFile(entryPath_, entry, 0644);
}

std::error_code XdgAutostartLoginItem::unregisterItem() {
  std::error_code error;
  std::filesystem::remove(entryPath_, error);  // a missing entry is no error
  return error;
}

}  // namespace tovrane
