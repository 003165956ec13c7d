/*
 * Checks the shell helper that agents call to report an event: its exact text, its portability,
 * and its behaviour with and without a listening relay. The helper sends a source line followed by
 * its arguments or its input to the relay's socket, and the relay turns this into a delivery. It
 * ends with 0 even when nothing was sent, so the exit code proves little and the tests compare
 * what arrived. The relay has to be started before the helper runs.
 */
#include "notify/notify_helper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "notify/file_access.h"
#include "support/notify/relay_harness.h"
#include "support/run_program.h"

namespace tovrane::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(NotifyHelperTest, ScriptTextIsExact) {
  // The order of the script's lines matters. The source is taken before shift, so "$*" holds just
  // the text, and the socket test comes before any input is read. For nc, -N ends the sending side
  // after the input and -w 2 limits the wait, so the calling agent is not held up.
  const std::string expected =
      "#!/bin/sh\n"
      "# Tovrane notification helper. Usage: tovrane-notify <claude|codex|other> [text]   (with no "
      "text, the text or JSON is read from stdin)\n"
      "SOCK=\"${TOVRANE_NOTIFY_SOCK:-$HOME/.tovrane/notify.sock}\"\n"
      "SRC=\"${1:-other}\"\n"
      "[ $# -gt 0 ] && shift\n"
      "[ -S \"$SOCK\" ] || exit 0\n"
      "{ printf 'source:%s\\n' \"$SRC\"; if [ $# -gt 0 ]; then printf '%s' \"$*\"; else cat; fi; } "
      "| /usr/bin/nc.openbsd -N -U -w 2 \"$SOCK\" >/dev/null 2>&1\n"
      "exit 0\n";
  EXPECT_EQ(notifyHelperScript(), expected);
  EXPECT_EQ(notifyHelperScript().size(), 419u);
}

TEST(NotifyHelperTest, ShellcheckFindsNothing) {
  TempDir dir;
  std::ofstream(dir / "helper") << notifyHelperScript();
  // -s sh checks against POSIX sh, so constructs known to bash alone are reported.
  const auto result = runProgram({"shellcheck", "-s", "sh", (dir / "helper").string()}, 60s);
  ASSERT_TRUE(result.started) << "shellcheck is missing";
  EXPECT_EQ(result.exitCode, 0) << result.output;
}

// The helper as the agents run it, under dash, against a listening relay.
TEST(NotifyHelperTest, SendsItsArgumentOrItsInput) {
  RelayHarness harness;
  ASSERT_TRUE(harness.start());
  const auto helper = harness.folder().helperPath().string();
  // The helper finds the socket by its default path below HOME, so HOME has to be the harness's
  // folder.
  const std::map<std::string, std::string> env{{"HOME", harness.home().string()}};
  // The first argument is the source and the others are the text: "system build is green" gives
  // source system and "build is green". A line break in the input arrives as a blank.
  const struct {
    const char* name;
    std::string command;
    Delivered expected;
  } cases[] = {
      {"event on standard input",
       "printf '%s' '{\"hook_event_name\":\"PermissionRequest\",\"tool_name\":\"Bash\"}' | dash " +
           helper + " claude",
       {"claude", "Claude Code", "Needs your permission: Bash", true}},
      {"event as the argument",
       "dash " + helper + " codex '{\"type\":\"agent-turn-complete\"}'",
       {"codex", "Codex", "Finished", false}},
      {"no arguments: source other, text from input",
       "printf 'line one\\nline two' | dash " + helper,
       {"other", "Mac", "line one line two", true}},
      {"several arguments joined by blanks",
       "dash " + helper + " system build is green",
       {"system", "Mac", "build is green", true}},
  };
  std::vector<Delivered> expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = runProgram({"dash", "-c", c.command}, 30s, env);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    expected.push_back(c.expected);
  }
  // The commands ran one after another, so the deliveries are compared in that order, once enough
  // have arrived.
  EXPECT_EQ(harness.waitForDeliveries(expected.size()), expected);
}

// Without a socket the helper ends at once, without reading an input that never ends.
TEST(NotifyHelperTest, WithoutSocketExitsAtOnce) {
  TempDir home;
  // Installs the helper without starting a relay, so there is a script but no socket.
  ASSERT_TRUE(NotifyFolder::inHome(home.path()).installHelper(SystemFileAccess::shared()));
  const auto helper = NotifyFolder::inHome(home.path()).helperPath().string();
  // A FIFO opened for reading and writing never reports its end.
  const auto result = runProgram(
      {"dash", "-c",
       "mkfifo \"$HOME/in\" && exec 3<>\"$HOME/in\" && exec dash " + helper + " claude <&3"},
      20s, {{"HOME", home.path().string()}});
  // A helper that read its input before looking for the socket would hang here until the 20
  // seconds are over.
  EXPECT_FALSE(result.timedOut) << "the helper waited for its input";
  EXPECT_EQ(result.exitCode, 0) << result.output;
}

}  // namespace
}  // namespace tovrane::test
