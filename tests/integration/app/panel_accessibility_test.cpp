// The real app's panel read and pressed through AT-SPI, as a screen reader would: connecting the
// coding agents writes their configuration, a stray copy of the app goes to the Trash, and a
// search without a system bus says it failed; the header mirrors for a right-to-left language and
// shows the error when the port is taken.
// Without a tray the panel is a window at start.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/file_descriptor.h"
#include "support/run_program.h"
#include "support/running_app.h"
#include "support/test_dirs.h"

namespace tovrane::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class PanelAccessibility : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr || std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
      GTEST_SKIP() << "needs the X desktop and accessibility bus of scripts/test";
    }
    // Nothing leaves the machine; the panel speaks Hungarian.
    writeAppSettings(home_.path(), {{"p2pEnabled", false},
                                    {"stunServers", nlohmann::json::array()},
                                    {"appLanguage.v1", "hu"}});
    // The desktop's session bus carries the accessibility bus's address; the system bus is one
    // that is not there, so the Avahi browser cannot start.
    environment_ = {{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},
                    {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (home_ / "no-system-bus").string()}};
  }

  void start() {
    app_.emplace(home_.path(), environment_);
    ASSERT_TRUE(app_->waitUntilStarted());
  }

  // Runs the AT-SPI client on the app; true when it found what it looked for.
  bool atspi(const std::string& command, const std::string& name) {
    const auto result = runProgram(
        {"/usr/bin/python3", TOVRANE_ATSPI_CLIENT, command, std::to_string(app_->pid()), name},
        60s);
    EXPECT_EQ(result.exitCode, 0) << command << " " << name << ": " << result.output;
    return result.exitCode == 0;
  }
  bool press(const std::string& button) { return atspi("press", button); }
  // "left" or "right": where the named element sits against the labels beside it.
  std::string side(const std::string& name) {
    const auto result = runProgram(
        {"/usr/bin/python3", TOVRANE_ATSPI_CLIENT, "side", std::to_string(app_->pid()), name}, 60s);
    return result.output.substr(0, result.output.find('\n'));
  }
  bool shows(const std::string& text) { return atspi("wait", text); }

  fs::path helper() const { return home_ / ".tovrane/tovrane-notify"; }

  TempDir home_;
  std::map<std::string, std::string> environment_;
  std::optional<RunningApp> app_;
};

// An oracle run to its end; its output goes to the log when it fails.
bool holds(const std::vector<std::string>& check) {
  const auto result = runProgram(check, 30s);
  EXPECT_EQ(result.exitCode, 0) << check.back() << ": " << result.output;
  return result.exitCode == 0;
}

bool claudeHooksRun(const fs::path& settings, const fs::path& helper) {
  return holds({"/usr/bin/jq", "-e", "--arg", "command", helper.string() + " claude",
                R"(.hooks | [.Notification, .PermissionRequest, .Stop]
                   | all(length == 1 and .[0].hooks == [{"type": "command", "command": $command}]))",
                settings.string()});
}

// Reads the file with Python's own TOML parser; the expression sees the document as `d`.
bool tomlHolds(const fs::path& config, const std::string& expression, const std::string& value) {
  return holds({"/usr/bin/python3", "-c",
                "import sys, tomllib\n"
                "d = tomllib.load(open(sys.argv[1], 'rb'))\n"
                "raise SystemExit(not (" +
                    expression + "))\n",
                config.string(), value});
}

TEST_F(PanelAccessibility, ConnectingAndDisconnectingBothAgents) {
  start();
  ASSERT_TRUE(press("Beállítások"));
  ASSERT_TRUE(press("Összekötés"));
  ASSERT_TRUE(shows("Claude Code összekötve. Indítsd újra, hogy érvénybe lépjen."));
  // The Claude Code row now says "Leválasztás": the next "Összekötés" is Codex's.
  ASSERT_TRUE(press("Összekötés"));
  ASSERT_TRUE(shows("Codex összekötve. Indítsd újra, hogy érvénybe lépjen."));

  EXPECT_TRUE(fs::exists(helper()));
  EXPECT_TRUE(claudeHooksRun(home_ / ".claude/settings.json", helper()));
  EXPECT_TRUE(tomlHolds(home_ / ".codex/config.toml", "d['notify'] == [sys.argv[2], 'codex']",
                        helper().string()));

  ASSERT_TRUE(press("Leválasztás"));
  ASSERT_TRUE(shows("Claude Code leválasztva."));
  ASSERT_TRUE(press("Leválasztás"));
  ASSERT_TRUE(shows("Codex leválasztva."));
  EXPECT_TRUE(holds({"/usr/bin/jq", "-e", ". == {}", (home_ / ".claude/settings.json").string()}));
  EXPECT_TRUE(tomlHolds(home_ / ".codex/config.toml", "'notify' not in d", ""));
}

TEST_F(PanelAccessibility, AStrayCopyGoesToTheTrash) {
  // A copy of this very program elsewhere carries the same app note.
  const fs::path stray = home_ / ".local/bin/tovrane";
  fs::create_directories(stray.parent_path());
  fs::copy_file(TOVRANE_BINARY, stray);
  start();
  ASSERT_TRUE(press("Beállítások"));
  ASSERT_TRUE(shows(stray.string()));
  ASSERT_TRUE(press("Másolatok a Kukába"));
  ASSERT_TRUE(press("Kukába"));

  const fs::path trashed = home_ / "data/Trash/files/tovrane";
  for (int tries = 0; tries < 100 && !fs::exists(trashed); ++tries) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(fs::exists(trashed));
  EXPECT_FALSE(fs::exists(stray));
  EXPECT_TRUE(holds({"/usr/bin/grep", "-qxF", "Path=" + stray.string(),
                     (home_ / "data/Trash/info/tovrane.trashinfo").string()}));
  // Nothing landed in the working folder, where Qt puts it without a data folder.
  EXPECT_FALSE(fs::exists(fs::current_path() / "files/tovrane"));
}

// The header as a screen reader finds it on the desktop: the settings gear follows the status line,
// and sits before it when the desktop speaks Arabic and the app's language is left at "System".
TEST_F(PanelAccessibility, TheHeaderMirrorsForARightToLeftDesktop) {
  struct Case {
    const char* desktopLanguage;
    nlohmann::json appLanguage;
    const char* gear;
    const char* gearSide;
  };
  for (const Case& c :
       {Case{"ar", nullptr, "الإعدادات", "left"}, Case{"ar", "hu", "Beállítások", "right"}}) {
    SCOPED_TRACE(std::string(c.desktopLanguage) + " " + c.appLanguage.dump());
    nlohmann::json settings{{"p2pEnabled", false}, {"stunServers", nlohmann::json::array()}};
    if (!c.appLanguage.is_null()) settings["appLanguage.v1"] = c.appLanguage;
    writeAppSettings(home_.path(), settings);
    environment_["LANGUAGE"] = c.desktopLanguage;
    app_.reset();
    start();
    EXPECT_EQ(side(c.gear), c.gearSide);
  }
}

// Another program holds the port phones come to: the header says so, never "ready".
TEST_F(PanelAccessibility, WithThePortTakenTheHeaderShowsTheError) {
  FileDescriptor holder(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_GE(holder.get(), 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kAppPort);
  // A connection of an earlier test left in TIME_WAIT would refuse a plain bind here and not the
  // program's, which reuses the address; so the holder reuses it too. When something else
  // listens there already, it is taken all the same.
  const int reuse = 1;
  ASSERT_EQ(::setsockopt(holder.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse), 0);
  if (::bind(holder.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    ASSERT_EQ(::listen(holder.get(), 1), 0);
  }
  const std::string error = "Hálózati hiba: Address already in use";
  app_.emplace(home_.path(), environment_);
  ASSERT_TRUE(app_->waitForLine("status: " + error, 20s));
  EXPECT_TRUE(shows(error));
  const auto shown = runProgram(
      {"/usr/bin/python3", TOVRANE_ATSPI_CLIENT, "dump", std::to_string(app_->pid())}, 60s);
  EXPECT_EQ(shown.output.find("Kapcsolatra kész"), std::string::npos) << shown.output;
}

// A home folder of 100 characters leaves the socket's path too long for a Unix socket: the relay
// says so on stderr and in the notification section, and no agent is offered "Összekötés".
TEST_F(PanelAccessibility, ARelayThatCannotListenIsSaidAndNotOffered) {
  const fs::path home = home_ / std::string(100 - home_.path().string().size() - 1, 'h');
  ASSERT_EQ(home.string().size(), 100u);
  writeAppSettings(
      home,
      {{"p2pEnabled", false}, {"stunServers", nlohmann::json::array()}, {"appLanguage.v1", "hu"}});
  const fs::path socket = home / ".tovrane/notify.sock";
  // Through a shell that sends the app's stderr where its output is read.
  app_.emplace(home, environment_, std::vector<std::string>{"/bin/sh", "-c", "exec \"$0\" 2>&1"});
  ASSERT_TRUE(app_->waitForLine(
      "tovrane: Notifications from coding agents cannot arrive: the socket path " +
          socket.string() + " is 121 bytes long, and a Unix socket allows 103",
      20s));
  ASSERT_TRUE(press("Beállítások"));
  EXPECT_TRUE(shows("Az ügynökök értesítései nem érkezhetnek meg: az értesítési socket útvonala (" +
                    socket.string() + ") túl hosszú."));
  const auto shown = runProgram(
      {"/usr/bin/python3", TOVRANE_ATSPI_CLIENT, "dump", std::to_string(app_->pid())}, 60s);
  EXPECT_EQ(shown.output.find("Összekötés"), std::string::npos) << shown.output;
  EXPECT_FALSE(fs::exists(home / ".tovrane/tovrane-notify"));
}

TEST_F(PanelAccessibility, ASearchWithoutASystemBusFails) {
  start();
  ASSERT_TRUE(press("Eszköz keresése"));
  EXPECT_TRUE(shows("A keresés nem sikerült. Próbáld újra."));
}

}  // namespace
}  // namespace tovrane::test
