/*
 * Edits two agents' configuration files so that they run the notification helper, and reverses
 * those edits. Both install methods resolve symlinks, read the file, work out the whole new text
 * in memory, and only then create folders, back up and write, so a refusal leaves the disk
 * untouched. The marker, which is part of the file names of the helper and the chain script, is
 * the only record of an installation: install stops when the text contains it, and remove does
 * nothing when it is absent. Renaming either script without it would break both checks.
 */
#include "notify/notify_hook_setup.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "base/utf8.h"
#include "notify/faithful_json.h"
#include "notify/file_access.h"
#include "notify/notify_helper.h"
#include "notify/toml_notify_check.h"

namespace tovrane {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Install adds one group to each of these events. Removal scans whatever events the file holds
// instead of this list, so dropping a name here does not strand hooks installed earlier.
constexpr const char* kClaudeEvents[] = {"Notification", "PermissionRequest", "Stop"};

// None of these characters is special to a shell. A space, a quote, a dollar sign or a non-ASCII
// byte makes shellWord() quote the whole word.
bool isPlainPathCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
         c == '.' || c == '_' || c == '+' || c == '-';
}

bool isPlainPath(std::string_view text) {
  return std::all_of(text.begin(), text.end(), isPlainPathCharacter);
}

// Nothing can be escaped inside single quotes, so a quote in the text closes the string, adds an
// escaped quote and reopens it: it's becomes 'it'\''s'.
std::string singleQuoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

bool containsMarker(std::string_view text) {
  return text.find(NotifyHookSetup::kMarker) != std::string_view::npos;
}

// The file's text; nothing (and missing set) when it does not exist, nothing when it cannot be
// read.
std::optional<std::string> readText(FileAccess& files, const fs::path& path, bool& missing) {
  std::string text;
  const auto error = files.read(path, text);
  missing = error == std::errc::no_such_file_or_directory;
  // A missing file is an error too, so it is sorted out first and becomes empty text; otherwise
  // install would fail instead of creating the file.
  if (missing) return std::string();
  if (error) return std::nullopt;
  return text;
}

// An empty list passes. When a hook list fails this test, installClaude() gives up and
// removeClaude() leaves that list as it is.
bool isListOfObjects(const json& value) {
  return value.is_array() &&
         std::all_of(value.begin(), value.end(), [](const json& item) { return item.is_object(); });
}

std::string serialised(const json& settings) { return settings.dump(2) + "\n"; }

bool isTrimmed(char32_t c) {
  return c == '\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

std::string_view trimmed(std::string_view text) { return utf8::trim(text, isTrimmed); }

// Text that ends in a line feed yields a last, empty line, so joinLines() restores the exact
// bytes: "a\n" splits into "a" and "", which join to "a\n" again.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const auto end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

// The earlier notify command when it can run from the chain script: a non-empty JSON list of
// strings without single quotes or line feeds.
std::optional<std::vector<std::string>> chainableCommand(std::string_view value) {
  // The TOML value is read as JSON, so only a one-line array valid in both gets through. A
  // single-quoted TOML string, a trailing comment or an array that continues on the next line
  // fails to parse, and the user's command is then left alone.
  const auto parsed = json::parse(value, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_array() || parsed.empty()) return std::nullopt;
  std::vector<std::string> words;
  for (const auto& item : parsed) {
    if (!item.is_string()) return std::nullopt;
    auto word = item.get<std::string>();
    // installCodex() puts each word between single quotes without escaping it, so a quote inside
    // would end the word early and change the command.
    if (word.find_first_of("'\n") != std::string::npos) return std::nullopt;
    words.push_back(std::move(word));
  }
  return words;
}

}  // namespace

// Keeps only a reference to the file access, which must outlive this object.
NotifyHookSetup::NotifyHookSetup(fs::path home, FileAccess& files)
    : home_(std::move(home)), files_(files) {}

NotifyHookSetup NotifyHookSetup::forCurrentUser() {
  // The helper folder's parent is the home folder, so the configuration files are looked up under
  // the same home as the helper.
  return NotifyHookSetup(NotifyFolder::forCurrentUser().path.parent_path(),
                         SystemFileAccess::shared());
}

fs::path NotifyHookSetup::helperPath() const { return NotifyFolder::inHome(home_).helperPath(); }
fs::path NotifyHookSetup::claudeSettingsPath() const { return home_ / ".claude" / "settings.json"; }
fs::path NotifyHookSetup::codexConfigPath() const { return home_ / ".codex" / "config.toml"; }
fs::path NotifyHookSetup::chainScriptPath() const {
  return helperPath().parent_path() / "tovrane-notify-chain.sh";
}

std::string NotifyHookSetup::shellWord(std::string_view text) {
  return isPlainPath(text) ? std::string(text) : singleQuoted(text);
}

std::string NotifyHookSetup::tomlString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

void NotifyHookSetup::backup(const fs::path& file) {
  fs::path copy = file;
  copy += ".tovrane-backup";
  // An existing copy is never replaced: after an installation the file holds our edits, and
  // copying it again would overwrite the user's original.
  if (!files_.exists(file) || files_.exists(copy)) return;
  (void)files_.copy(file, copy);
}

NotifyHookResult NotifyHookSetup::installClaude() {
  const auto path = claudeSettingsPath();
  // Writing to the target keeps a symlink in place, while backup(path) below puts its copy beside
  // the link.
  const auto target = files_.linkTarget(path);
  bool missing = false;
  const auto text = readText(files_, target, missing);
  if (!text) return NotifyHookResult::failed;
  json settings = json::object();
  // A missing or empty file starts from an empty object. Other text is checked before parsing
  // because the whole file is written again from the parsed value, not patched in place.
  if (!text->empty()) {
    if (!isFaithfulJson(*text)) return NotifyHookResult::failed;
    settings = json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (!settings.is_object()) return NotifyHookResult::failed;
  }
  if (containsMarker(*text)) return NotifyHookResult::alreadyInstalled;

  json hooks = settings.value("hooks", json::object());
  if (!hooks.is_object()) return NotifyHookResult::failed;
  // With the helper at /home/u/.tovrane/tovrane-notify the group is {"hooks": [{"type": "command",
  // "command": "/home/u/.tovrane/tovrane-notify claude"}]}.
  const json group = {
      {"hooks", json::array({{{"type", "command"},
                              {"command", shellWord(helperPath().string()) + " claude"}}})}};
  for (const char* event : kClaudeEvents) {
    json list = hooks.value(event, json::array());
    // One list of the wrong shape fails the whole installation; events already handled were
    // changed only in memory.
    if (!isListOfObjects(list)) return NotifyHookResult::failed;
    list.push_back(group);
    hooks[event] = std::move(list);
  }
  settings["hooks"] = std::move(hooks);

  if (files_.createDirectories(target.parent_path(), 0755)) return NotifyHookResult::failed;
  backup(path);
  if (files_.write(target, serialised(settings), 0600)) return NotifyHookResult::failed;
  return NotifyHookResult::installed;
}

NotifyHookResult NotifyHookSetup::removeClaude() {
  const auto target = files_.linkTarget(claudeSettingsPath());
  std::string text;
  if (files_.read(target, text) || !containsMarker(text)) return NotifyHookResult::nothingToRemove;
  auto settings = json::parse(text, nullptr, /*allow_exceptions=*/false);
  // Text that is not a JSON object is reported as nothing to remove, but an object that cannot be
  // rewritten faithfully is a failure, because our hooks may still be in it.
  if (!settings.is_object()) return NotifyHookResult::nothingToRemove;
  if (!isFaithfulJson(text)) return NotifyHookResult::failed;

  json hooks = settings.value("hooks", json::object());
  if (!hooks.is_object()) hooks = json::object();
  // Matching the marker instead of the full command also finds hooks written for another home
  // folder or with a quoted path.
  const auto isOurs = [](const json& group) {
    const auto entries = group.find("hooks");
    if (entries == group.end() || !isListOfObjects(*entries)) return false;
    return std::any_of(entries->begin(), entries->end(), [](const json& entry) {
      const auto command = entry.find("command");
      return command != entry.end() && command->is_string() &&
             containsMarker(command->get<std::string_view>());
    });
  };
  for (auto it = hooks.begin(); it != hooks.end();) {
    if (!isListOfObjects(*it)) {
      ++it;
      continue;
    }
    json kept = json::array();
    for (const auto& group : *it) {
      if (!isOurs(group)) kept.push_back(group);
    }
    // Dropping an event without groups, and below "hooks" itself without events, keeps install and
    // remove from leaving empty containers. erase() returns the next element, so this branch must
    // not advance the iterator again.
    if (kept.empty()) {
      it = hooks.erase(it);
    } else {
      *it = std::move(kept);
      ++it;
    }
  }
  if (hooks.empty()) {
    settings.erase("hooks");
  } else {
    settings["hooks"] = std::move(hooks);
  }
  if (files_.write(target, serialised(settings), 0600)) return NotifyHookResult::failed;
  return NotifyHookResult::removed;
}

NotifyHookResult NotifyHookSetup::installCodex() {
  const auto path = codexConfigPath();
  const auto target = files_.linkTarget(path);
  bool missing = false;
  const auto text = readText(files_, target, missing);
  if (!text || !utf8::isValid(*text)) return NotifyHookResult::failed;
  if (containsMarker(*text)) return NotifyHookResult::alreadyInstalled;

  auto lines = splitLines(*text);
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto line = trimmed(lines[i]);
    // Only lines before the first table header can hold the top-level key; after a header the same
    // key would belong to that table.
    if (line.starts_with("[")) break;
    if (line.starts_with("notify")) {
      found = i;
      break;
    }
  }

  const std::string helper = helperPath().string();
  std::string result;
  std::vector<std::string> intended;
  std::optional<std::string> chainScript;
  if (!found) {
    // The new line goes to the very top, because at the end of the file it would fall into the
    // last table.
    result = "notify = [" + tomlString(helper) + ", \"codex\"]\n" + *text;
    intended = {helper, "codex"};
  } else {
    const std::string_view line = lines[*found];
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return NotifyHookResult::foreignNotifyCommandKept;
    const std::string value(trimmed(line.substr(equals + 1)));
    const auto earlier = chainableCommand(value);
    if (!earlier) return NotifyHookResult::foreignNotifyCommandKept;
    std::string earlierCommand;
    for (const auto& word : *earlier) earlierCommand += "'" + word + "' ";
    // Both commands receive the caller's arguments through "$@". For an earlier command ["say",
    // "hi"] the script runs the helper with codex, then 'say' 'hi' "$@", and exits 0 whatever
    // either returned.
    chainScript =
        "#!/bin/sh\n"
        "# Tovrane: tells the iPhone, then runs the notify command that was set before.\n" +
        singleQuoted(helper) + " codex \"$@\"\n" + earlierCommand + "\"$@\"\n" + "exit 0\n";
    const std::string chain = chainScriptPath().string();
    // The old value stays as a comment from which removeCodex() rebuilds the line. Its prefix does
    // not contain kMarker, so the prefix alone does not count as an installation.
    lines[*found] = std::string(kOriginalMarker) + value;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*found) + 1,
                 "notify = [" + tomlString(chain) + "]");
    result = joinLines(lines);
    intended = {chain};
  }
  // The edit is by lines; TOML's own reading must agree that it did what was meant.
  if (!editKeepsTomlValid(*text, result, intended)) return NotifyHookResult::failed;

  // The script is written before the configuration that names it, so a failure in between leaves
  // no notify command pointing at a missing file. The configuration's own folder needs creating
  // only in the other branch, since here a notify line was already read from it.
  if (chainScript) {
    const auto chain = chainScriptPath();
    if (files_.createDirectories(chain.parent_path(), 0700) ||
        files_.write(chain, *chainScript, 0755) || files_.setMode(chain, 0755)) {
      return NotifyHookResult::failed;
    }
  } else if (files_.createDirectories(target.parent_path(), 0755)) {
    return NotifyHookResult::failed;
  }
  backup(path);
  if (files_.write(target, result, 0600)) return NotifyHookResult::failed;
  return NotifyHookResult::installed;
}

NotifyHookResult NotifyHookSetup::removeCodex() {
  const auto target = files_.linkTarget(codexConfigPath());
  std::string text;
  if (files_.read(target, text) || !containsMarker(text)) return NotifyHookResult::nothingToRemove;

  // A restored line that no marked line took in goes back where its comment was, rather than
  // being lost together with the user's earlier command.
  std::vector<std::optional<std::string>> kept;
  std::optional<std::string> pending;
  std::size_t commentAt = 0;
  for (auto& line : splitLines(text)) {
    if (line.starts_with(kOriginalMarker)) {
      // The empty slot remembers where the comment stood. For the lines A, comment, ours, B the
      // restored command takes the place of ours, the slot is dropped and A, restored, B remain.
      // If our line is gone, the slot itself receives the command after the loop.
      pending = "notify = " + line.substr(kOriginalMarker.size());
      commentAt = kept.size();
      kept.emplace_back();
    } else if (containsMarker(line)) {
      // With nothing pending, the marked line came from an installation that found no earlier
      // command, and it simply disappears.
      if (pending) {
        kept.push_back(std::move(pending));
        pending.reset();
      }
    } else {
      kept.push_back(std::move(line));
    }
  }
  if (pending) kept[commentAt] = std::move(pending);
  std::vector<std::string> lines;
  for (auto& line : kept) {
    if (line) lines.push_back(std::move(*line));
  }
  (void)files_.remove(chainScriptPath());
  if (files_.write(target, joinLines(lines), 0600)) return NotifyHookResult::failed;
  return NotifyHookResult::removed;
}

}  // namespace tovrane
