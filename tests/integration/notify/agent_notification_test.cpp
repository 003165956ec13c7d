// The whole way of an agent's notification: the real program (with its relay and helper), the
// hooks that NotifyHookSetup writes, run the way Claude Code and Codex run them, and a signed-in
// phone that receives "notify".
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "notify/file_access.h"
#include "notify/notify_helper.h"
#include "notify/notify_hook_setup.h"
#include "platform/linux/file_secret_store.h"
#include "support/greeted_phone.h"
#include "support/run_program.h"
#include "support/running_app.h"
#include "support/seeded_device.h"
#include "support/test_dirs.h"
#include "support/test_phone.h"

namespace tovrane::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

// Each test gets a fresh home folder, and the program, the stored pairings and the hook files all
// live under it. SetUp seeds the devices and writes the settings before a test body starts the
// program, so the program finds both at its start.
class AgentNotification : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs the X desktop of scripts/test";
    const auto environment = appHomeEnvironment(home_.path());
    FileSecretStore secrets(fs::path(environment.at("XDG_DATA_HOME")) / "tovrane" / "secure");
    everything_ = seedPairedDevice(secrets, "3F2A1B0C-9D8E-4F7A-B6C5-D4E3F2A1B0C9", "Minden");
    importantOnly_ = seedPairedDevice(secrets, "C9B8A7D6-E5F4-4A3B-8C2D-1E0F9A8B7C6D", "Fontos");
    // Nothing leaves the machine: no P2P route, no STUN servers.
    const auto settings = fs::path(environment.at("XDG_CONFIG_HOME")) / "tovrane";
    fs::create_directories(settings);
    // The stream is a temporary, so the file is flushed and closed when this statement ends.
    std::ofstream(settings / "settings.json") << R"({"p2pEnabled": false, "stunServers": []})";
  }

  // A phone in session that asked for Claude Code and Codex notifications.
  std::unique_ptr<TestPhone> subscribedPhone(const SeededDevice& device, bool importantOnly) {
    // A null result covers three cases: no session, a command that could not be sent, and no
    // "notifyPrefs" reply. Waiting for that reply means the program has handled the request before
    // any hook runs.
    auto phone = greetedPhone(kAppPort, device);
    if (!phone) return nullptr;
    if (!phone->sendCommand({{"type", "notifyPrefs"},
                             {"sources", {"claude", "codex"}},
                             {"important", importantOnly}}) ||
        !phone->waitForType("notifyPrefs")) {
      return nullptr;
    }
    return phone;
  }

  // What Claude Code does for an event: the hook's command, as settings.json holds it, through
  // sh -c with the event on standard input.
  void runClaudeHook(const json& event) {
    const auto settings =
        NotifyHookSetup(home_.path(), SystemFileAccess::shared()).claudeSettingsPath();
    // Takes the last entry under the event's name and the first command in it; -r drops the JSON
    // quotes so that sh gets the bare text. For an event without a hook jq prints "null" and still
    // exits with 0, and the failure then shows in the run below, as sh finds no such command.
    const auto command =
        runProgram({"jq", "-r", ".hooks[$event][-1].hooks[0].command", "--arg", "event",
                    event["hook_event_name"].get<std::string>(), settings.string()},
                   30s);
    // A failed ASSERT returns from this helper only; the test goes on and fails again at the
    // missing message.
    ASSERT_EQ(command.exitCode, 0) << command.output;
    const auto hook = command.output.substr(0, command.output.find('\n'));
    // Event and command travel as environment variables, so quotes in the JSON need no escaping,
    // and '%s' keeps printf from interpreting percent signs or backslashes. The pipeline's exit
    // code is that of its last part, the hook.
    const auto run =
        runProgram({"sh", "-c", "printf '%s' \"$EVENT\" | sh -c \"$HOOK\""}, 30s,
                   {{"HOME", home_.path().string()}, {"EVENT", event.dump()}, {"HOOK", hook}});
    EXPECT_EQ(run.exitCode, 0) << run.output;
  }

  // What Codex does: the notify argv, as config.toml holds it, with the event as its last
  // argument.
  void runCodexNotify(const json& event) {
    const auto config = NotifyHookSetup(home_.path(), SystemFileAccess::shared()).codexConfigPath();
    // A real TOML parser reads the file, so a config that is not valid TOML or has no notify key
    // ends Python with an error and a non-zero exit code.
    const auto argv =
        runProgram({"/usr/bin/python3", "-c",
                    "import json, sys, tomllib; print(json.dumps(tomllib.load(open(sys.argv[1], "
                    "'rb'))['notify']))",
                    config.string()},
                   30s);
    ASSERT_EQ(argv.exitCode, 0) << argv.output;
    auto command = json::parse(argv.output).get<std::vector<std::string>>();
    // The whole event is one element of the argument vector, with no shell quoting added here.
    command.push_back(event.dump());
    const auto run = runProgram(command, 30s, {{"HOME", home_.path().string()}});
    EXPECT_EQ(run.exitCode, 0) << run.output;
  }

  TempDir home_;
  // The two devices are paired alike; they differ in what subscribedPhone asks for on their
  // behalf.
  SeededDevice everything_;
  SeededDevice importantOnly_;
};

void expectNotify(const std::optional<json>& message, std::string_view source,
                  std::string_view title, std::string_view body) {
  // Returns before the dereferences below when the wait ended without a message.
  ASSERT_TRUE(message.has_value()) << "no notify for " << body;
  static const std::regex kUpperCaseUuid(
      "[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
  EXPECT_TRUE(std::regex_match((*message)["id"].get<std::string>(), kUpperCaseUuid))
      << message->dump();
  EXPECT_EQ((*message)["source"], source);
  EXPECT_EQ((*message)["title"], title);
  EXPECT_EQ((*message)["body"], body);
  // Checks the JSON type, not the value: 1700000000.5 passes, the integer 1700000000 does not.
  EXPECT_TRUE((*message)["time"].is_number_float()) << message->dump();
}

TEST_F(AgentNotification, HooksOfBothAgentsReachTheSignedInPhones) {
  // The address keeps libdbus from forking to autolaunch a session bus.
  RunningApp app(home_.path(), {{"DBUS_SESSION_BUS_ADDRESS", "disabled:"}});
  ASSERT_TRUE(app.waitUntilListening()) << testing::PrintToString(app.lines());
  const auto socket = NotifyFolder::inHome(home_.path()).socketPath();
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  // The relay's socket can appear later than the port that waitUntilListening watches, so it is
  // polled for up to 20 s. A path that does not exist yet simply counts as no socket.
  while (!fs::is_socket(socket) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(fs::is_socket(socket)) << "the relay did not listen";

  NotifyHookSetup setup(home_.path(), SystemFileAccess::shared());
  ASSERT_EQ(setup.installClaude(), NotifyHookResult::installed);
  ASSERT_EQ(setup.installCodex(), NotifyHookResult::installed);
  // Both phones subscribe before the first hook runs, so their preferences already apply to every
  // event below.
  const auto everything = subscribedPhone(everything_, false);
  const auto importantOnly = subscribedPhone(importantOnly_, true);
  ASSERT_TRUE(everything && importantOnly) << "a phone did not get its session";

  // Four events, of which the first phone expects all and the second only two: the permission
  // request and the notification. Stop and Codex's finished turn are the ones held back from it.
  runClaudeHook({{"hook_event_name", "Stop"}, {"session_id", "s1"}});
  runClaudeHook({{"hook_event_name", "PermissionRequest"}, {"tool_name", "Bash"}});
  runCodexNotify({{"type", "agent-turn-complete"}, {"last-assistant-message", "Tests pass"}});
  runClaudeHook({{"hook_event_name", "Notification"}, {"message", "Claude is waiting"}});

  expectNotify(everything->waitForType("notify"), "claude", "Claude Code", "Finished");
  expectNotify(everything->waitForType("notify"), "claude", "Claude Code",
               "Needs your permission: Bash");
  expectNotify(everything->waitForType("notify"), "codex", "Codex", "Tests pass");
  expectNotify(everything->waitForType("notify"), "claude", "Claude Code", "Claude is waiting");
  // The hooks ran in turn, so what came before each important one would have come first.
  expectNotify(importantOnly->waitForType("notify"), "claude", "Claude Code",
               "Needs your permission: Bash");
  expectNotify(importantOnly->waitForType("notify"), "claude", "Claude Code", "Claude is waiting");

  EXPECT_TRUE(app.stop());
}

}  // namespace
}  // namespace tovrane::test
