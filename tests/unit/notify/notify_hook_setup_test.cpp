/*
 * Checks how the notify hook gets into and out of the agents' settings: a JSON file for Claude, a
 * TOML file for Codex. The tests put files into a temp home, run install and remove, and compare
 * the files afterwards, in places through jq, tomllib or a shell, so that an error in our own
 * parser cannot confirm itself. Users' entries survive, a file that cannot be edited faithfully
 * keeps its bytes, and the first backup is kept. An earlier Codex command is chained: it is stored
 * in a comment and run by a script after the helper.
 */
#include "notify/notify_hook_setup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "notify/file_access.h"
#include "support/notify/relay_harness.h"
#include "support/run_program.h"
#include "support/test_dirs.h"

namespace tovrane::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Result = NotifyHookResult;
using namespace std::chrono_literals;

// A missing file reads as empty text, just like an empty one. The Codex table relies on this for
// its "no file" row, so where the difference matters a test has to ask fs::exists.
std::string contents(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream out;
  out << file.rdbuf();
  return out.str();
}

// Creates the parent folders and replaces what was there. Binary mode keeps bytes such as \xFF as
// given.
void put(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The real file system, with writes to one chosen file failing.
class FailingWrites final : public FileAccess {
 public:
  explicit FailingWrites(fs::path failing) : failing_(std::move(failing)) {}
  std::error_code read(const fs::path& p, std::string& out) override { return real().read(p, out); }
  std::error_code write(const fs::path& p, std::string_view data, mode_t mode) override {
    // Returns before the real file is touched. The path is compared as spelled, so writes to other
    // files, such as a backup, go through.
    if (p == failing_) return std::make_error_code(std::errc::no_space_on_device);
    return real().write(p, data, mode);
  }
  std::error_code createDirectories(const fs::path& p, mode_t mode) override {
    return real().createDirectories(p, mode);
  }
  std::error_code setMode(const fs::path& p, mode_t mode) override {
    return real().setMode(p, mode);
  }
  std::error_code copy(const fs::path& from, const fs::path& to) override {
    return real().copy(from, to);
  }
  std::error_code remove(const fs::path& p) override { return real().remove(p); }
  std::optional<Status> status(const fs::path& p) override { return real().status(p); }
  bool exists(const fs::path& p) override { return real().exists(p); }
  fs::path linkTarget(const fs::path& p) override { return real().linkTarget(p); }

 private:
  static SystemFileAccess& real() { return SystemFileAccess::shared(); }
  fs::path failing_;
};

class NotifyHookSetupTest : public ::testing::Test {
 protected:
  // Has to stay declared before setup, which is built from its path.
  TempDir home;
  NotifyHookSetup setup{home.path(), SystemFileAccess::shared()};

  // Expected without quotes in the hook command, which holds as long as the temp path contains
  // nothing special to a shell. The quoting test at the end covers the other case.
  std::string helper() const { return setup.helperPath().string(); }
  json ourGroup() const {
    // json::array states outright that this is a list; from braces alone nlohmann json has to
    // guess between a list and an object.
    return {{"hooks", json::array({{{"type", "command"}, {"command", helper() + " claude"}}})}};
  }
};

TEST_F(NotifyHookSetupTest, ClaudeSettingsGetOurGroupLastInEachEvent) {
  const auto settings = setup.claudeSettingsPath();
  // Without a file: only "hooks" with the three events.
  EXPECT_EQ(setup.installClaude(), Result::installed);
  EXPECT_EQ(json::parse(contents(settings)), (json{{"hooks",
                                                    {{"Notification", {ourGroup()}},
                                                     {"PermissionRequest", {ourGroup()}},
                                                     {"Stop", {ourGroup()}}}}}));
  EXPECT_FALSE(fs::exists(settings.string() + ".tovrane-backup")) << "no file to back up";
  // Kept to show that a second install leaves the file as it is, byte for byte.
  const auto written = contents(settings);
  EXPECT_EQ(setup.installClaude(), Result::alreadyInstalled);
  EXPECT_EQ(contents(settings), written);
  EXPECT_EQ(setup.removeClaude(), Result::removed);
  // The lists and the "hooks" object that install created go again, but the file itself stays, as
  // an empty object.
  EXPECT_EQ(json::parse(contents(settings)), json::object());
  EXPECT_EQ(setup.removeClaude(), Result::nothingToRemove);
}

TEST_F(NotifyHookSetupTest, ClaudeUsersEntriesStay) {
  const auto settings = setup.claudeSettingsPath();
  const json mine = {{"hooks", json::array({{{"type", "command"}, {"command", "say done"}}})}};
  // The events start out in different states: Stop has a user's group, Notification is an empty
  // list, PermissionRequest is absent, and PreToolUse is an event we do not use.
  const json original = {
      {"model", "opus"},
      {"permissions", {{"allow", {"Bash(ls)"}}}},
      {"hooks", {{"Stop", {mine}}, {"PreToolUse", {mine}}, {"Notification", json::array()}}}};
  put(settings, original.dump(4));
  const auto originalText = contents(settings);

  EXPECT_EQ(setup.installClaude(), Result::installed);
  const auto installed = json::parse(contents(settings));
  EXPECT_EQ(installed["hooks"]["Stop"], (json{mine, ourGroup()}));
  EXPECT_EQ(installed["hooks"]["Notification"], (json{ourGroup()}));
  EXPECT_EQ(installed["hooks"]["PreToolUse"], (json{mine}));
  // "hooks" is taken out of both sides, so the rest can be compared as a whole and any changed or
  // lost setting shows up.
  auto others = installed;
  others.erase("hooks");
  auto originalOthers = original;
  originalOthers.erase("hooks");
  EXPECT_EQ(others, originalOthers);
  // Compared as text and not as JSON, since the backup has to keep the user's formatting too.
  EXPECT_EQ(contents(settings.string() + ".tovrane-backup"), originalText);

  // The oracle outside our parser: jq sees our group last in every event.
  const auto jq =
      runProgram({"jq", "-e",
                  "[.hooks.Notification, .hooks.PermissionRequest, .hooks.Stop] | "
                  "all(.[-1].hooks[0].command | endswith(\"/.tovrane/tovrane-notify claude\"))",
                  settings.string()},
                 30s);
  // With -e the exit code follows the result: false or null would give 1, so 0 means the last
  // group in all three lists is ours.
  EXPECT_EQ(jq.exitCode, 0) << jq.output;
  // And without our groups, the file is the original with the three event lists.
  const auto withoutOurs =
      runProgram({"jq", "-S",
                  ".hooks |= map_values(map(select(any(.hooks[]?.command | strings; "
                  "contains(\"tovrane-notify\")) | not)))",
                  settings.string()},
                 30s);
  const auto originalWithEvents = runProgram(
      {"jq", "-S",
       ".hooks.Notification //= [] | .hooks.PermissionRequest //= [] | .hooks.Stop //= []",
       settings.string() + ".tovrane-backup"},
      30s);
  EXPECT_EQ(withoutOurs.exitCode, 0) << withoutOurs.output;
  // -S sorts the keys, which makes the two outputs comparable as text. The //= [] on the backup
  // adds PermissionRequest, whose list install created and which is left empty once our group is
  // filtered out.
  EXPECT_EQ(withoutOurs.output, originalWithEvents.output);

  EXPECT_EQ(setup.removeClaude(), Result::removed);
  // Removal does not lead back to the exact original: the user's empty Notification list goes
  // along with ours. Stop and PreToolUse keep the user's group.
  auto removed = original;
  removed["hooks"].erase("Notification");  // an event list left empty goes
  EXPECT_EQ(json::parse(contents(settings)), removed);
  // A later connect keeps the first backup.
  EXPECT_EQ(setup.installClaude(), Result::installed);
  // The file before this second install lacked Notification, so a backup taken anew would differ
  // here.
  EXPECT_EQ(contents(settings.string() + ".tovrane-backup"), originalText);
}

TEST_F(NotifyHookSetupTest, ClaudeSettingsThatCannotBeEditedFaithfullyStayUntouched) {
  // Install refuses whatever could not be written back unchanged: of two equal keys one would be
  // lost, and an integer beyond 64 bits would lose digits. Remove tells two cases apart: without
  // our marker in the text there is nothing to remove, while with it, as in the last row, the file
  // does concern us and the result is failed.
  const struct {
    const char* name;
    std::string text;
    Result install;
    Result remove;
  } cases[] = {
      {"not JSON", "{\"hooks\": ", Result::failed, Result::nothingToRemove},
      {"not an object", "[1]", Result::failed, Result::nothingToRemove},
      {"hooks not an object", R"({"hooks": ["x"]})", Result::failed, Result::nothingToRemove},
      {"event not a list of objects", R"({"hooks": {"Stop": [1]}})", Result::failed,
       Result::nothingToRemove},
      {"a key twice", R"({"model": "a", "model": "b"})", Result::failed, Result::nothingToRemove},
      {"an integer beyond 64 bits", R"({"n": 123456789012345678901234567890})", Result::failed,
       Result::nothingToRemove},
      {"marker in a key twice file", R"({"x": "tovrane-notify", "x": 1})", Result::failed,
       Result::failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put(setup.claudeSettingsPath(), c.text);
    EXPECT_EQ(setup.installClaude(), c.install);
    // Checked after each of the two calls, because a refused edit must not even reformat the file.
    EXPECT_EQ(contents(setup.claudeSettingsPath()), c.text);
    EXPECT_EQ(setup.removeClaude(), c.remove);
    EXPECT_EQ(contents(setup.claudeSettingsPath()), c.text);
  }
  const std::string plain = R"({"model": "opus"})";
  put(setup.claudeSettingsPath(), plain);
  // This time the file can be edited but the write fails. The error has to come back as failed,
  // with the old content still in place.
  FailingWrites failing(setup.claudeSettingsPath());
  NotifyHookSetup faulty(home.path(), failing);
  EXPECT_EQ(faulty.installClaude(), Result::failed);
  EXPECT_EQ(contents(setup.claudeSettingsPath()), plain);
}

TEST_F(NotifyHookSetupTest, SymlinkedConfigIsEditedAtItsTarget) {
  const auto dotfiles = home.path() / "dotfiles";
  put(dotfiles / "settings.json", R"({"model": "opus"})");
  put(dotfiles / "config.toml", "model = \"o3\"\n");
  ::chmod((dotfiles / "settings.json").c_str(), 0600);
  fs::create_directories(setup.claudeSettingsPath().parent_path());
  fs::create_directories(setup.codexConfigPath().parent_path());
  // One link is relative and the other absolute. The relative one has to be resolved from the
  // folder of the link, not from the working directory.
  fs::create_symlink("../dotfiles/settings.json", setup.claudeSettingsPath());
  fs::create_symlink(dotfiles / "config.toml", setup.codexConfigPath());

  EXPECT_EQ(setup.installClaude(), Result::installed);
  EXPECT_EQ(setup.installCodex(), Result::installed);
  // Replacing the link with a new regular file would cut the user's dotfiles off from the settings
  // in use.
  EXPECT_TRUE(fs::is_symlink(setup.claudeSettingsPath()));
  EXPECT_TRUE(fs::is_symlink(setup.codexConfigPath()));
  EXPECT_NE(contents(dotfiles / "settings.json").find("tovrane-notify"), std::string::npos);
  EXPECT_NE(contents(dotfiles / "config.toml").find("tovrane-notify"), std::string::npos);
  struct stat target {};
  ::stat((dotfiles / "settings.json").c_str(), &target);
  // The edit keeps the target's narrow mode. The mask drops the file type bits that st_mode also
  // holds.
  EXPECT_EQ(target.st_mode & 0777, 0600u);
}

TEST_F(NotifyHookSetupTest, CodexNotifyLine) {
  const std::string ours = "notify = [\"" + helper() + "\", \"codex\"]";
  // In TOML a key below a header belongs to that table, so our line goes to the top:
  // "[tui]\nnotify = true\n" becomes ours, then the old text. A line beginning with notify that
  // cannot be chained is left to the user. The rows that fail are texts in which a top-level
  // notify could be overlooked, for instance because "[1, 2]," inside an array looks like a table
  // header.
  const struct {
    const char* name;
    std::string original;
    Result install;
    std::string installed;  // empty: unchanged
  } cases[] = {
      {"no file", "", Result::installed, ours + "\n"},
      {"table header first", "[tui]\nnotify = true\n", Result::installed,
       ours + "\n[tui]\nnotify = true\n"},
      {"notify inside a table only", "model = \"o3\"\n[x]\nnotify = [\"a\"]\n", Result::installed,
       ours + "\nmodel = \"o3\"\n[x]\nnotify = [\"a\"]\n"},
      {"literal strings", "notify = ['say']\n", Result::foreignNotifyCommandKept, ""},
      {"trailing comment", "notify = [\"say\"] # speak\n", Result::foreignNotifyCommandKept, ""},
      {"empty list", "notify = []\n", Result::foreignNotifyCommandKept, ""},
      {"a key that begins with notify", "notify_level = 2\n", Result::foreignNotifyCommandKept, ""},
      {"no equals sign", "notify\n", Result::foreignNotifyCommandKept, ""},
      {"a quote in the command", "notify = [\"it's\"]\n", Result::foreignNotifyCommandKept, ""},
      {"a byte-order mark hides the notify line", "\xEF\xBB\xBFnotify = [\"say\"]\n",
       Result::failed, ""},
      {"a line inside a multi-line array starts with [",
       "matrix = [\n  [1, 2],\n]\nnotify = [\"say\"]\n", Result::failed, ""},
      {"a line inside a multi-line string starts with [",
       "text = \"\"\"\n[x]\n\"\"\"\nnotify = [\"say\"]\n", Result::failed, ""},
      {"not UTF-8", "model = \"\xFF\"\n", Result::failed, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the config and any backup of the row before, so the rows do not depend on each other.
    fs::remove_all(home.path() / ".codex");
    // An empty original means no file at all.
    if (!c.original.empty()) put(setup.codexConfigPath(), c.original);
    EXPECT_EQ(setup.installCodex(), c.install);
    const auto expected = c.installed.empty() ? c.original : c.installed;
    EXPECT_EQ(contents(setup.codexConfigPath()), expected);
    // No row here ends in chaining, so the script must not appear.
    EXPECT_FALSE(fs::exists(setup.chainScriptPath()));
    // After a refusal there is nothing to install again or to remove.
    if (c.install != Result::installed) continue;
    EXPECT_EQ(setup.installCodex(), Result::alreadyInstalled);
    EXPECT_EQ(setup.removeCodex(), Result::removed);
    // Remove has to give back the exact bytes, including the absence of a blank line where ours
    // stood.
    EXPECT_EQ(contents(setup.codexConfigPath()), c.original) << "connect + disconnect";
  }
}

TEST_F(NotifyHookSetupTest, CodexEarlierCommandIsChained) {
  // The notify line stands in the middle, which shows that it is replaced in place: the old line
  // stays as a comment with a marker, and the new one follows directly below it.
  const std::string original = "model = \"o3\"\nnotify = [\"notify-send\", \"Codex\"]\n[tui]\n";
  put(setup.codexConfigPath(), original);
  ASSERT_EQ(setup.installCodex(), Result::installed);
  const auto chain = setup.chainScriptPath().string();
  EXPECT_EQ(
      contents(setup.codexConfigPath()),
      "model = \"o3\"\n# tovrane-original-notify = [\"notify-send\", \"Codex\"]\nnotify = [\"" +
          chain + "\"]\n[tui]\n");
  // The helper runs first, then the earlier command with each word in single quotes. "$@" hands
  // both the agent's arguments, and the final exit 0 keeps a failure of either from reaching the
  // agent.
  EXPECT_EQ(contents(setup.chainScriptPath()),
            "#!/bin/sh\n# Tovrane: tells the iPhone, then runs the notify command that was set "
            "before.\n'" +
                helper() + "' codex \"$@\"\n'notify-send' 'Codex' \"$@\"\nexit 0\n");
  EXPECT_EQ(contents(setup.codexConfigPath().string() + ".tovrane-backup"), original);

  // tomllib, outside our parser, reads the notify command we meant.
  const auto tomllib =
      runProgram({"/usr/bin/python3", "-c",
                  "import sys, tomllib; print(tomllib.load(open(sys.argv[1], 'rb'))['notify'])",
                  setup.codexConfigPath().string()},
                 30s);
  // Python prints the list with its one element in single quotes, so this also shows that the
  // script is the whole command.
  EXPECT_EQ(tomllib.output, "['" + chain + "']\n");

  EXPECT_EQ(setup.removeCodex(), Result::removed);
  EXPECT_EQ(contents(setup.codexConfigPath()), original);
  // Once the config no longer names the script, it goes as well.
  EXPECT_FALSE(fs::exists(setup.chainScriptPath()));
}

// The chain script hands the agent's argument, unchanged, to the helper and to the earlier
// command, whose own words are taken literally however they look to a shell.
TEST_F(NotifyHookSetupTest, ChainScriptPassesTheSameArgumentsToBoth) {
  // The words and the message below try to create this file, so its existence would prove that
  // some text was run by a shell.
  const auto pwned = home.path() / "pwned";
  const auto recorder = home.path() / "odd $dir" / "record";
  // Ends each argument with a NUL byte, the one byte that cannot occur inside an argument. Blanks,
  // tabs and line breaks therefore cannot blur where one argument ends.
  put(recorder, "#!/bin/sh\nprintf '%s\\000' \"$@\" > \"$RECORD_OUT\"\n");
  fs::permissions(recorder, fs::perms::owner_all);
  const std::vector<std::string> earlierWords = {
      "two words",
      "$(touch " + pwned.string() + ")",
      "`touch " + pwned.string() + "`",
      "back\\slash",
      "\"double\" quotes",
      "*",
      "semi;colon && true",
      "$HOME",
      "tab\there",
  };
  // A JSON dump can stand in for the TOML list here: the escapes these words need, for quotes,
  // backslashes and tabs, mean the same in both.
  json earlier = json::array({recorder.string()});
  for (const auto& word : earlierWords) earlier.push_back(word);
  put(setup.codexConfigPath(), "notify = " + earlier.dump() + "\n");
  ASSERT_EQ(setup.installCodex(), Result::installed) << contents(setup.codexConfigPath());

  // Uses the same home as the setup, so the helper called by the chain script finds this relay's
  // socket.
  RelayHarness relay(home.path());
  ASSERT_TRUE(relay.start());
  // Mixes an apostrophe, command substitutions, quotes, a literal backslash and a star, each of
  // which a careless script would alter or run.
  const std::string message = "it's done: $(touch " + pwned.string() + ") `id` \"q\" \\n *";
  const std::string event =
      json{{"type", "agent-turn-complete"}, {"last-assistant-message", message}}.dump();
  const auto record = home.path() / "argv";
  const auto run = runProgram({setup.chainScriptPath().string(), event}, 30s,
                              {{"HOME", home.path().string()}, {"RECORD_OUT", record.string()}});
  EXPECT_EQ(run.exitCode, 0) << run.output;

  std::vector<std::string> received;
  std::string all = contents(record);
  // Cuts the record at each NUL. An empty argument would still count as one, while text after the
  // last NUL would be left out.
  for (std::size_t start = 0, end; (end = all.find('\0', start)) != std::string::npos;
       start = end + 1) {
    received.push_back(all.substr(start, end - start));
  }
  auto expected = earlierWords;
  // The event comes after the earlier command's own words, because "$@" stands at the end of its
  // line.
  expected.push_back(event);
  EXPECT_EQ(received, expected);
  // The helper's half: the message arrives through the relay as it was written.
  EXPECT_EQ(relay.waitForDeliveries(1),
            (std::vector<Delivered>{{"codex", "Codex", message, false}}));
  EXPECT_FALSE(fs::exists(pwned)) << "text in the command or the event was run";
}

// The comment with the earlier command is kept even when no hook line is left to take it.
TEST_F(NotifyHookSetupTest, CodexEarlierCommandSurvivesAMissingHookLine) {
  // The text has our marker and the stored command but no notify line of ours. Removal drops the
  // first comment and turns the second back into "notify = [\"say\"]", so the three lines become
  // two.
  put(setup.codexConfigPath(),
      "# tovrane-notify was here\n# tovrane-original-notify = [\"say\"]\nmodel = \"o3\"\n");
  EXPECT_EQ(setup.removeCodex(), Result::removed);
  EXPECT_EQ(contents(setup.codexConfigPath()), "notify = [\"say\"]\nmodel = \"o3\"\n");
}

TEST(NotifyHookSetupQuotingTest, HomeWithABlankAndAQuote) {
  TempDir base;
  // Both the blank and the apostrophe would break an unquoted path, and the apostrophe would also
  // end a simple single-quoted one.
  const auto home = base.path() / "Anna's files";
  fs::create_directories(home);
  NotifyHookSetup setup(home, SystemFileAccess::shared());
  const auto helper = setup.helperPath().string();
  ASSERT_EQ(setup.installClaude(), Result::installed);
  const auto settings = json::parse(contents(setup.claudeSettingsPath()));
  const std::string command = settings["hooks"]["Stop"][0]["hooks"][0]["command"];
  // Inside single quotes an apostrophe is written as '\'': close the quotes, add an escaped
  // apostrophe, open them again.
  EXPECT_EQ(command,
            "'" + (base.path() / "Anna'\\''s files").string() + "/.tovrane/tovrane-notify' claude");
  // The shell reads it back as the one path.
  const auto echoed =
      runProgram({"sh", "-c", "printf '%s' " + command.substr(0, command.size() - 7)}, 30s);
  // The cut takes off the last 7 characters, the blank and "claude". What remains is the quoted
  // path, which the shell must see as a single word.
  EXPECT_EQ(echoed.output, helper);

  // An earlier command is needed here, since it brings in the chain script, whose path then goes
  // into the TOML list.
  put(setup.codexConfigPath(), "notify = [\"say\"]\n");
  ASSERT_EQ(setup.installCodex(), Result::installed);
  const auto tomllib =
      runProgram({"/usr/bin/python3", "-c",
                  "import sys, tomllib; print(tomllib.load(open(sys.argv[1], 'rb'))['notify'][0])",
                  setup.codexConfigPath().string()},
                 30s);
  // In the TOML list the path carries no shell quotes: the string that is read back equals the
  // path itself.
  EXPECT_EQ(tomllib.output, setup.chainScriptPath().string() + "\n");
}

}  // namespace
}  // namespace tovrane::test
