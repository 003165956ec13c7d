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
  struct Script {
    HookOutcome outcome = HookOutcome::installed;
    std::optional<std::string> writeAfter;  // the file's text after the action
    std::vector<std::string> calls;
  };

  FakeHookSetup(std::filesystem::path home, Script& script)
      : home_(std::move(home)), script_(script) {}

  void installHelper() override { script_.calls.push_back("installHelper"); }
  HookOutcome connect(HookAgent agent) override { return act("connect", agent); }
  HookOutcome disconnect(HookAgent agent) override { return act("disconnect", agent); }
  std::filesystem::path home() const override { return home_; }
  std::string_view marker() const override { return "tovrane-notify"; }

 private:
  HookOutcome act(const std::string& what, HookAgent agent) {
    script_.calls.push_back(what + " " + std::string(AgentHookRows::displayName(agent)));
    if (script_.writeAfter) writeFile(AgentHookRows::configFile(home_, agent), *script_.writeAfter);
    return script_.outcome;
  }

 public:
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
  test::TempDir home;
  FakeHookSetup::Script script;
  AgentHookRows rows{[this] { return std::make_unique<FakeHookSetup>(home.path(), script); }};
};

TEST_F(AgentHookRowsTest, EachOutcomeHasItsMessageOrNone) {
  struct Case {
    HookOutcome outcome;
    HookAgent agent;
    std::optional<std::string> hungarian;
  };
  for (const Case& c : {
           Case{HookOutcome::installed, HookAgent::claudeCode,
                "Claude Code összekötve. Indítsd újra, hogy érvénybe lépjen."},
           Case{HookOutcome::removed, HookAgent::codex, "Codex leválasztva."},
           Case{HookOutcome::foreignNotifyCommandKept, HookAgent::codex,
                "A(z) Codex már használ saját értesítési parancsot, ezt nem írom felül."},
           Case{HookOutcome::failed, HookAgent::codex,
                "A(z) Codex beállítását nem sikerült módosítani."},
           Case{HookOutcome::alreadyInstalled, HookAgent::claudeCode, std::nullopt},
           Case{HookOutcome::nothingToRemove, HookAgent::codex, std::nullopt},
       }) {
    // An earlier message goes when an outcome has none.
    script.outcome = HookOutcome::failed;
    rows.toggle(HookAgent::claudeCode, false);
    script.outcome = c.outcome;
    rows.toggle(c.agent, false);
    EXPECT_EQ(rows.message(AppLanguage::hu), c.hungarian);
  }
}

TEST_F(AgentHookRowsTest, TheRowsShowWhatTheFilesHoldAfterTheAction) {
  script.outcome = HookOutcome::alreadyInstalled;
  script.writeAfter = R"({"hooks":{"Stop":[{"command":"~/.tovrane/tovrane-notify claude"}]}})";
  rows.toggle(HookAgent::claudeCode, false);
  EXPECT_EQ(script.calls, (std::vector<std::string>{"installHelper", "connect Claude Code"}));
  EXPECT_TRUE(rows.connected(HookAgent::claudeCode));
  EXPECT_FALSE(rows.connected(HookAgent::codex));
  EXPECT_FALSE(rows.message(AppLanguage::en));

  // A failed removal leaves the file as it was, and the row says so.
  script.outcome = HookOutcome::failed;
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
    const auto file = AgentHookRows::configFile(home.path(), HookAgent::codex);
    std::filesystem::remove(file);
    if (c.codexFile) FakeHookSetup::writeFile(file, *c.codexFile);
    rows.refresh();
    EXPECT_EQ(rows.connected(HookAgent::codex), c.connected) << c.name;
  }
}

}  // namespace
}  // namespace tovrane
