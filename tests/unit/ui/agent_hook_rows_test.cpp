// The agent rows: the message of each outcome and what the configuration files say afterwards.
#include "ui/agent_hook_rows.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/test_dirs.h"

namespace tovrane {
namespace {

// An installer that answers with a set outcome and may write the marker into the agent's file,
// as a real install would.
class FakeHookSetup final : public AgentHookSetup {
 public:
  // Kept outside the installer because the rows get theirs from a factory. The outcome set by a
  // test and the calls it reads must outlast any one installer.
  struct Script {
    NotifyHookResult outcome = NotifyHookResult::installed;
    // Without a value the action leaves the file as it is.
    std::optional<std::string> writeAfter;  // the file's text after the action
    std::vector<std::string> calls;
  };

  // Holds a reference to the script, which must therefore outlive the installer.
  FakeHookSetup(std::filesystem::path home, Script& script)
      : home_(std::move(home)), script_(script) {}

  // Recorded like the actions, so that tests can check it comes before connect or disconnect.
  void installHelper() override { script_.calls.push_back("installHelper"); }
  NotifyHookResult connect(HookAgent agent) override { return act("connect", agent); }
  NotifyHookResult disconnect(HookAgent agent) override { return act("disconnect", agent); }
  // Any file will do: the rows only read what the installer says it edits.
  std::filesystem::path configFile(HookAgent agent) const override {
    return home_ / (agent == HookAgent::codex ? "codex.toml" : "claude.json");
  }
  std::string_view marker() const override { return "tovrane-notify"; }

 private:
  // Common body of connect and disconnect: records the call as, say, "connect Claude Code", writes
  // the file if the script asks for it, then returns the set outcome. Outcome and file are
  // independent, so a test can make them disagree.
  NotifyHookResult act(const std::string& what, HookAgent agent) {
    script_.calls.push_back(what + " " + std::string(AgentHookRows::displayName(agent)));
    if (script_.writeAfter) writeFile(configFile(agent), *script_.writeAfter);
    return script_.outcome;
  }

 public:
  // Public because a test also writes files without an action. Binary mode keeps line ends and
  // invalid bytes exactly as given.
  static void writeFile(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }

 private:
  std::filesystem::path home_;
  Script& script_;
};

class AgentHookRowsTest : public testing::Test {
 protected:
  // home and script come before rows, whose factory uses both through this; they are thus built
  // earlier and destroyed later.
  test::TempDir home;
  FakeHookSetup::Script script;
  AgentHookRows rows{[this] { return std::make_unique<FakeHookSetup>(home.path(), script); }};
};

TEST_F(AgentHookRowsTest, EachOutcomeHasItsMessageOrNone) {
  struct Case {
    NotifyHookResult outcome;
    HookAgent agent;
    std::optional<std::string> hungarian;
  };
  for (const Case& c : {
           Case{NotifyHookResult::installed, HookAgent::claudeCode,
                "Claude Code összekötve. Indítsd újra, hogy érvénybe lépjen."},
           Case{NotifyHookResult::removed, HookAgent::codex, "Codex leválasztva."},
           Case{NotifyHookResult::foreignNotifyCommandKept, HookAgent::codex,
                "A(z) Codex már használ saját értesítési parancsot, ezt nem írom felül."},
           Case{NotifyHookResult::failed, HookAgent::codex,
                "A(z) Codex beállítását nem sikerült módosítani."},
           Case{NotifyHookResult::alreadyInstalled, HookAgent::claudeCode, std::nullopt},
           Case{NotifyHookResult::nothingToRemove, HookAgent::codex, std::nullopt},
       }) {
    // An earlier message goes when an outcome has none.
    script.outcome = NotifyHookResult::failed;
    // The second argument is the row's present state: false asks to connect, true to disconnect.
    rows.toggle(HookAgent::claudeCode, false);
    script.outcome = c.outcome;
    // The message follows the outcome and not the direction, so "removed" can be tested through a
    // connect. There is one message for all rows: a Codex toggle with nothing to say clears the
    // one left by Claude Code.
    rows.toggle(c.agent, false);
    EXPECT_EQ(rows.message(AppLanguage::hu), c.hungarian);
  }
}

TEST_F(AgentHookRowsTest, TheRowsShowWhatTheFilesHoldAfterTheAction) {
  // This outcome claims that nothing changed, yet the file gets the marker. The row must turn
  // connected because it reads the file and does not rely on the outcome.
  script.outcome = NotifyHookResult::alreadyInstalled;
  script.writeAfter = R"({"hooks":{"Stop":[{"command":"~/.tovrane/tovrane-notify claude"}]}})";
  rows.toggle(HookAgent::claudeCode, false);
  EXPECT_EQ(script.calls, (std::vector<std::string>{"installHelper", "connect Claude Code"}));
  EXPECT_TRUE(rows.connected(HookAgent::claudeCode));
  EXPECT_FALSE(rows.connected(HookAgent::codex));
  EXPECT_FALSE(rows.message(AppLanguage::en));

  // A failed removal leaves the file as it was, and the row says so.
  script.outcome = NotifyHookResult::failed;
  // No more writes, so the marker from the first action is still there after the failed removal.
  script.writeAfter.reset();
  rows.toggle(HookAgent::claudeCode, true);
  EXPECT_EQ(script.calls.back(), "disconnect Claude Code");
  EXPECT_TRUE(rows.connected(HookAgent::claudeCode));
  EXPECT_EQ(rows.message(AppLanguage::en), "Could not change the settings of Claude Code.");
}

TEST_F(AgentHookRowsTest, ReadingTheFiles) {
  struct Case {
    const char* name;
    std::optional<std::string> codexFile;
    bool connected;
  };
  for (const Case& c : {
           Case{"missing", std::nullopt, false},
           // A mention anywhere counts, even in a comment.
           Case{"comment", "# tovrane-notify was here\nmodel = \"o3\"\n", true},
           Case{"notifyLine", "notify = [\"/home/a/.tovrane/tovrane-notify\", \"codex\"]\n", true},
           Case{"other", "notify = [\"say\"]\n", false},
           Case{"notUtf8", std::string("tovrane-notify \xff\xfe"), false},
       }) {
    // A temporary installer, made just to learn the path.
    const auto file = FakeHookSetup(home.path(), script).configFile(HookAgent::codex);
    // Removes what the previous case wrote, so that "missing" really means no file. Removing an
    // absent file is no error.
    std::filesystem::remove(file);
    if (c.codexFile) FakeHookSetup::writeFile(file, *c.codexFile);
    // No action is run here, so the rows have to be told to read the files again.
    rows.refresh();
    EXPECT_EQ(rows.connected(HookAgent::codex), c.connected) << c.name;
  }
}

// While the relay does not listen nothing is connected to it; disconnecting still works, and the
// reason is told in the panel's language.
TEST_F(AgentHookRowsTest, ARelayThatDoesNotListenIsOfferedToNoAgent) {
  int changes = 0;
  rows.setOnChange([&changes] { ++changes; });
  EXPECT_TRUE(rows.offersConnect());
  // Not listening, but with no problem reported: the offer goes away and no reason is shown.
  rows.followRelay(false, std::nullopt);
  EXPECT_FALSE(rows.offersConnect());
  EXPECT_EQ(rows.relayProblem(AppLanguage::en), std::nullopt);

  const NotifyRelayProblem tooLong{
      NotifyRelayProblem::Kind::pathTooLong, "/home/h/.tovrane/notify.sock", {}};
  rows.followRelay(false, tooLong);
  // Repeating the same state must not notify again, so three calls make two changes.
  rows.followRelay(false, tooLong);
  EXPECT_EQ(changes, 2);
  EXPECT_FALSE(rows.offersConnect());
  EXPECT_EQ(rows.relayProblem(AppLanguage::hu),
            "Az ügynökök értesítései nem érkezhetnek meg: az értesítési socket útvonala "
            "(/home/h/.tovrane/notify.sock) túl hosszú.");
  EXPECT_EQ(rows.relayProblem(AppLanguage::en),
            "Notifications from coding agents cannot arrive: the notification socket's path "
            "(/home/h/.tovrane/notify.sock) is too long.");

  // A connect is dropped before the installer is touched; not even the helper is installed.
  rows.toggle(HookAgent::claudeCode, false);
  EXPECT_TRUE(script.calls.empty());
  // A disconnect goes through in full, so an agent can still be detached while the relay is down.
  rows.toggle(HookAgent::codex, true);
  EXPECT_EQ(script.calls, (std::vector<std::string>{"installHelper", "disconnect Codex"}));

  // Listening again restores the offer and clears the earlier problem.
  rows.followRelay(true, std::nullopt);
  EXPECT_TRUE(rows.offersConnect());
  EXPECT_EQ(rows.relayProblem(AppLanguage::en), std::nullopt);
}

}  // namespace
}  // namespace tovrane
