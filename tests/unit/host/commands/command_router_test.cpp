/*
 * Sends commands of an authenticated phone through the host on fakes and compares what that phone
 * is sent back. The routeCases() table drives three tests: one holds it against the validator's
 * types, one runs its rows in two stages, and one removes the phone before the main queue gets its
 * turn. The other tests work on cooldowns, ping, remote access and volume, reading the messages
 * added after a mark. The rows of one test share a fixture, so their order counts: remote access
 * switched off in one row is still off in a later one.
 */
#include "host/commands/command_router.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "host/protocol/command_validator.h"
#include "support/test_dirs.h"
#include "trust/device_registry.h"
#include "unit/host/gate_fixture.h"

namespace tovrane::test {
namespace {

using nlohmann::json;
using Types = std::vector<std::string>;

constexpr const char* kUuid = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

// Every command type with fields that pass validation, where it runs and what this build
// answers for a phone that does not watch the screen.
struct RouteCase {
  // The command's own fields; handle() has command() add the session and the sequence number.
  json message;
  // Besides being compared with queueFor(), this decides which replies must be there before the
  // other queues run.
  CommandQueue queue;
  // In order of arrival up to the idle state. Where a host command gets an answer from later work,
  // that answer must be the last entry, because the run test removes it with pop_back().
  Types replies;
  // The notice code of an "error" among the replies; empty for none.
  std::string errorCode = "error.unknown";
};

const Types kUnknown = {"error"};

// Built anew on each call, so a test cannot alter the rows another one sees. Keep
// "setRemoteAccess" before "rest" and "revokeSelf" at the end: the expected replies depend on it.
std::vector<RouteCase> routeCases() {
  const auto host = CommandQueue::host;
  const auto main = CommandQueue::main;
  // A row that expects an "error" reply has to give the fourth field, otherwise the default code
  // is compared. The "fileChunk" row gives an empty one because its error carries no messageCode.
  return {
      {{{"type", "ping"}}, host, {"pong"}},
      {{{"type", "diagnostics"}}, host, {"diagnostics"}},
      // The reply, then the push that follows the tailnet refresh it queued.
      {{{"type", "connectionInfo"}}, host, {"connectionInfo", "connectionInfo"}},
      // The display list follows from the main queue.
      {{{"type", "screenStart"}}, host, {"screenStatus", "hostPermissions", "screenDisplays"}},
      {{{"type", "screenStop"}}, host, {}},
      {{{"type", "screenAck"}, {"sequence", 1}}, host, {}},
      {{{"type", "screenDetail"}, {"enabled", true}}, host, {}},
      {{{"type", "screenAudio"}, {"enabled", true}}, host, {}},
      {{{"type", "screenKeyframe"}}, host, {}},
      {{{"type", "screenDisplay"}, {"id", 1}}, host, {}},
      // The result follows the photo's decoding on its own queue.
      {{{"type", "clipboardImage"}, {"requestID", kUuid}, {"format", "png"}, {"data", "AA=="}},
       host,
       {"imageResult"}},
      // The "cursor" reply comes from the flush on the main queue.
      {{{"type", "move"}, {"dx", 1}, {"dy", -1}}, host, {"cursor"}},
      {{{"type", "wakeMac"}, {"macs", {"aa:bb:cc:dd:ee:ff"}}}, CommandQueue::global, {"wakeSent"}},
      {{{"type", "setRemoteAccess"}, {"enabled", false}},
       main,
       {"remoteAccessState", "connectionInfo"}},
      {{{"type", "openTailscale"}}, main, {}},
      {{{"type", "volume"}, {"value", 50}}, main, {"volumeState"}},
      {{{"type", "volumeStep"}, {"delta", 5}}, main, {"volumeState"}},
      {{{"type", "volumeGet"}}, main, {"volumeState"}},
      {{{"type", "volumeMute"}}, main, {"volumeState"}},
      {{{"type", "clipboardImageGet"}}, main, {"clipboardPicture"}},
      {{{"type", "windowList"}}, main, {"windowList"}},
      {{{"type", "windowFocus"}, {"id", 3}}, main, {"windowFocused"}},
      {{{"type", "clipboardGet"}}, main, {"clipboard"}},
      {{{"type", "clipboardSet"}, {"text", "szia"}}, main, {"activity"}},
      {{{"type", "systemInfo"}}, main, {"systemInfo"}},
      // The fakes have no Downloads folder, and no upload runs.
      {{{"type", "file"}, {"name", "a.txt"}, {"data", ""}}, main, {"error"}, "file.failed"},
      {{{"type", "fileChunk"}, {"id", kUuid}, {"index", 2}, {"data", "AA"}}, main, {"error"}, ""},
      {{{"type", "launch"}, {"app", "finder"}}, main, {"error"}, "app.missing"},
      {{{"type", "wakeDisplay"}}, main, {"activity"}},
      {{{"type", "media"}, {"action", "mediaNext"}}, main, {"activity"}},
      // The reply comes from the focus probe through the host queue.
      {{{"type", "focusState"}}, main, {"inputFocus"}},
      {{{"type", "dragEnd"}}, main, {}},
      {{{"type", "brightnessStep"}, {"delta", 1}}, main, {}},
      {{{"type", "moveAt"}, {"x", 0.5}, {"y", 0.5}}, main, {"cursor"}},
      {{{"type", "click"}}, main, {}},
      {{{"type", "clickAt"}, {"x", 0.1}, {"y", 0.9}, {"button", "right"}}, main, {"cursor"}},
      {{{"type", "dragBegin"}, {"x", 0}, {"y", 1}}, main, {"cursor"}},
      {{{"type", "dragHere"}}, main, {}},
      {{{"type", "scroll"}, {"dx", 0}, {"dy", 3}}, main, {}},
      {{{"type", "text"}, {"text", "árvíztűrő"}}, main, {}},
      {{{"type", "key"}, {"key", "return"}}, main, {}},
      {{{"type", "combo"}, {"key", "a"}, {"mods", {"cmd"}}}, main, {}},
      {{{"type", "sleep"}}, main, {"sleeping"}},
      // Remote access was switched off above.
      {{{"type", "rest"}}, main, {"error"}, "rest.disabled"},
      {{{"type", "shortcut"}, {"name", "lock"}}, main, {}},
      // The desktop of the fakes has no active window to arrange.
      {{{"type", "windowLayout"}, {"layout", "windowLeft"}}, main, {"error"}, "window.missing"},
      {{{"type", "showDock"}}, main, {}},
      {{{"type", "appList"}}, main, {"appList"}},
      {{{"type", "launchApp"}, {"bundleID", "org.mozilla.firefox"}},
       main,
       {"error"},
       "app.missing"},
      {{{"type", "notifyPrefs"}, {"sources", json::array()}}, main, {"notifyPrefs"}},
      // Last: it unpairs the test phone.
      {{{"type", "revokeSelf"}}, host, {}},
  };
}

// Adds a way to stop between the two stages of a command: after its line has been handled and
// before the other queues have run.
class CommandRouterTest : public GateFixture {
 protected:
  // Runs the line through the host on the host queue and nothing else.
  void handle(Phone& phone, const json& message) {
    // Raised before use, so each line of a phone carries a higher number than its last one.
    const std::string line = command(message, phone.session, ++phone.sequence).dump();
    auto peer = peerOf(*phone.connection);
    // An ASSERT leaves handle() alone; the calling test goes on and fails in its later
    // comparisons.
    ASSERT_NE(peer, nullptr);
    // Capturing by reference is fine because runSync() returns after the lambda has run, while
    // line and peer still exist.
    hostQueue.runSync([&] { host->handleMessage(line, peer); });
  }
};

// Comparing two sets catches both directions: a type the validator allows but no row covers, and a
// row whose type the validator does not allow.
TEST_F(CommandRouterTest, TheTableCoversExactlyTheValidatorsTypes) {
  std::set<std::string> routed;
  for (const auto& c : routeCases()) routed.insert(c.message["type"].get<std::string>());
  std::set<std::string> allowed;
  for (const auto type : allowedCommandTypes()) {
    allowed.insert(std::string(type));
    EXPECT_TRUE(CommandRouter::queueFor(type).has_value()) << type;
  }
  EXPECT_EQ(routed, allowed);
  // Adding a command type means changing this number too, even when the table and the validator
  // already agree.
  EXPECT_EQ(allowed.size(), 51u);
  EXPECT_FALSE(CommandRouter::queueFor("hello").has_value());
}

// Looks at the replies twice: straight after the line was handled, then again when all queues are
// idle. This shows the queue a command really ran on, beyond what queueFor() says.
TEST_F(CommandRouterTest, EveryCommandReachesItsHandlerOnItsQueue) {
  for (const auto& c : routeCases()) {
    const std::string type = c.message["type"];
    SCOPED_TRACE(type);
    EXPECT_EQ(CommandRouter::queueFor(type), c.queue);
    // A new connection per row keeps the replies of the rows apart, while the host and the fakes
    // stay the same throughout.
    auto phone = authenticatedPhone();
    // Messages sent during authentication lie before this index and are left out of the
    // comparison.
    const std::size_t mark = phone.connection->sentMessages().size();
    // The fake's counter runs on across the rows, so each row compares a difference.
    const auto before = tailscale.count("openApp");
    handle(phone, c.message);
    // Host-queue commands are done when the line has been handled; the others wait for their
    // queue.
    const auto sentTypes = [&] {
      // The mark counts sentMessages(), so it fits here as long as sentTypes() has one entry per
      // message.
      auto all = phone.connection->sentTypes();
      return Types(all.begin() + static_cast<std::ptrdiff_t>(mark), all.end());
    };
    // Stays empty for main and global rows: a reply that is already there would mean the handler
    // ran on the wrong queue.
    Types immediate;
    if (c.queue == CommandQueue::host) {
      immediate = c.replies;
      if (type == "screenStart" || type == "connectionInfo" || type == "move" ||
          type == "clipboardImage") {
        // Takes off the one reply that comes from later work. "connectionInfo" expects one of its
        // two messages at this point, and "move" expects none. A new host command with a late
        // reply belongs in the condition above.
        immediate.pop_back();
      }
    }
    EXPECT_EQ(sentTypes(), immediate);
    runUntilIdle();
    EXPECT_EQ(sentTypes(), c.replies);
    // Exactly one launch for "openTailscale" and none for any other row.
    EXPECT_EQ(tailscale.count("openApp") - before, type == "openTailscale" ? 1u : 0u);
    for (const auto& reply : volumeRepliesSince(*phone.connection, mark)) {
      if (reply["type"] == "error") {
        // value() gives an empty string when the field is missing, which is how a row states an
        // error without a code.
        EXPECT_EQ(reply.value("messageCode", ""), c.errorCode);
      }
      if (reply["type"] == "volumeState") {
        // The fakes offer no audio output, so the volume commands answer with a state that says so
        // and not with an "error".
        EXPECT_EQ(reply["supported"], false);
        EXPECT_EQ(reply["messageCode"], "audio.unavailable");
      }
    }
    // Ends this phone and drains the queues, so work it left behind runs now and not during the
    // next row.
    phone.connection->cancel();
    runUntilIdle();
  }
}

// The command is already waiting on the main queue when its phone is removed. Running it then must
// send nothing to that connection and must not open Tailscale.
TEST_F(CommandRouterTest, MainQueueHandlersDoNothingForAPhoneThatLeft) {
  for (const auto& c : routeCases()) {
    // Host commands such as "ping" answer inside handle(), before the phone could leave.
    if (c.queue != CommandQueue::main) continue;
    const std::string type = c.message["type"];
    SCOPED_TRACE(type);
    auto phone = authenticatedPhone();
    const std::size_t mark = phone.connection->sentMessages().size();
    handle(phone, c.message);
    // The phone leaves before the main queue gets to the command.
    const auto peer = peerOf(*phone.connection);
    phone.connection->cancel();
    // Removed directly on the host queue, so the peer is gone before runUntilIdle() lets the main
    // queue run.
    hostQueue.runSync([&] { host->removePeer(peer); });
    runUntilIdle();
    EXPECT_TRUE(volumeRepliesSince(*phone.connection, mark).empty());
  }
  // Covers a side effect that the missing replies would not reveal: the "openTailscale" row ran
  // its turn without opening the app.
  EXPECT_TRUE(tailscale.count("openApp") == 0);
}

// Revoking has two results: the connection is cancelled and the device leaves the registry.
TEST_F(CommandRouterTest, RevokeSelfEndsThePhonesConnection) {
  auto phone = authenticatedPhone();
  send(phone, {{"type", "revokeSelf"}});
  EXPECT_TRUE(phone.connection->cancelled());
  EXPECT_TRUE(std::none_of(host->registry()->devices().begin(), host->registry()->devices().end(),
                           [&](const auto& d) { return d.id == device.id; }));
}

// Single files and upload starts share one cooldown. The accepted start at 0 s is what counts: had
// the refused tries at 9 s restarted the wait, the one at 10 s would be refused as well.
TEST_F(CommandRouterTest, FileStartsAreTenSecondsApart) {
  const TempDir folder;
  // With a folder in place the file is saved; without one, as in the route table, the answer would
  // be "file.failed".
  downloads.setLocation(folder.path());
  auto phone = authenticatedPhone();
  const json file = {{"type", "file"}, {"name", "a.txt"}, {"data", ""}};
  // Index 0 makes this a start, which brings the name and the full size along; the later chunk has
  // neither.
  const json firstChunk = {{"type", "fileChunk"}, {"id", kUuid},     {"index", 0},
                           {"data", "AAAA"},      {"name", "b.bin"}, {"size", 10}};
  const json laterChunk = {{"type", "fileChunk"}, {"id", kUuid}, {"index", 1}, {"data", "AA"}};
  const std::size_t mark = phone.connection->sentMessages().size();
  send(phone, file);  // accepted
  advanceSeconds(9);
  send(phone, laterChunk);  // no cooldown, and does not move it
  send(phone, file);        // 9 s: refused
  send(phone, firstChunk);  // an upload start: refused too
  advanceSeconds(1);
  send(phone, firstChunk);  // 10 s: accepted
  const auto replies = repliesSince(*phone.connection, mark);
  ASSERT_EQ(replies.size(), 5u);
  std::vector<std::string> codes;
  for (const auto& reply : replies) codes.push_back(reply.value("messageCode", ""));
  // The second entry is the later chunk's error, sent because no upload runs, and the fifth is a
  // progress reply. Neither carries a messageCode.
  EXPECT_EQ(codes, (Types{"file.saved", "", "file.cooldown", "file.cooldown", ""}));
  EXPECT_EQ(replies[4]["type"], "fileProgress");
  EXPECT_EQ(replies[2]["message"], "Wait 10 seconds between file transfers, then try again.");
}

// Tries at 0 s, 4.9 s and 5 s: the middle one is refused and does not push the third one back.
TEST_F(CommandRouterTest, WakeRelaysAreFiveSecondsApart) {
  auto phone = authenticatedPhone();
  const json wake = {{"type", "wakeMac"}, {"macs", {"aa:bb:cc:dd:ee:ff"}}};
  const std::size_t mark = phone.connection->sentMessages().size();
  send(phone, wake);
  advanceSeconds(4.9);
  send(phone, wake);
  advanceSeconds(0.1);
  send(phone, wake);
  const auto replies = repliesSince(*phone.connection, mark);
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[1]["message"], "Túl gyakori parancs.");
  EXPECT_FALSE(replies[1].contains("messageCode"));
  EXPECT_EQ(replies[2]["type"], "wakeSent");
  // Two relays for three commands, so the refused one did not reach the network side.
  EXPECT_EQ(wakeRelays.size(), 2u);
}

// Tries both cooldowns against a wall clock set back, one set forward and a system sleep; only
// time on the continuous clock may count.
TEST_F(CommandRouterTest, CooldownsRunOnTheContinuousClock) {
  using namespace std::chrono_literals;
  struct Cooldown {
    json command;
    double seconds;
    // Tells a refusal from a command that went on to its handler.
    std::function<bool(const json& reply)> refused;
  };
  const Cooldown cooldowns[] = {
      {{{"type", "file"}, {"name", "a.txt"}, {"data", ""}},
       10,
       [](const json& reply) { return reply.value("messageCode", "") == "file.cooldown"; }},
      {{{"type", "wakeMac"}, {"macs", {"aa:bb:cc:dd:ee:ff"}}},
       5,
       [](const json& reply) { return reply.value("message", "") == "Túl gyakori parancs."; }},
  };
  struct Gap {
    const char* name;
    std::function<void(double cooldown)> pass;
    // Whether the second command must be refused after this gap.
    bool refused;
  };
  const Gap gaps[] = {
      {"the wall clock set back an hour, then the whole cooldown",
       [&](double cooldown) {
         // By the wall clock the file cooldown would then stand at -3600 + 10 = -3590 s and still
         // refuse.
         stepWall(-1h);
         advanceSeconds(cooldown);
       },
       false},
      {"the wall clock set forward an hour, but not the whole cooldown",
       [&](double cooldown) {
         // By the wall clock 3609.9 s would have passed for the file cooldown, but really 9.9 s
         // have, so the refusal must stay.
         stepWall(1h);
         advanceSeconds(cooldown - 0.1);
       },
       true},
      {"the system slept through the cooldown",
       [&](double cooldown) {
         // A clock that stops during sleep would show no time passed here. The cast is needed
         // because a duration in floating-point seconds does not convert to whole nanoseconds by
         // itself.
         clock().sleepSystem(std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::duration<double>(cooldown)));
       },
       false},
  };
  for (const auto& cooldown : cooldowns) {
    for (const auto& gap : gaps) {
      SCOPED_TRACE(cooldown.command["type"].get<std::string>() + ": " + gap.name);
      // The cooldown must not carry over to a new connection: the second gap ends after 9.9 s of
      // 10, and the first command of the next round is expected to pass.
      auto phone = authenticatedPhone();
      const std::size_t mark = phone.connection->sentMessages().size();
      send(phone, cooldown.command);
      gap.pass(cooldown.seconds);
      send(phone, cooldown.command);
      const auto replies = repliesSince(*phone.connection, mark);
      // A refused command is answered too, so there are two replies in either case.
      ASSERT_EQ(replies.size(), 2u);
      EXPECT_FALSE(cooldown.refused(replies[0]));
      EXPECT_EQ(cooldown.refused(replies[1]), gap.refused) << replies[1].dump();
      phone.connection->cancel();
      runUntilIdle();
    }
  }
}

// A number comes back as it was, a missing or non-numeric value becomes 0, and an infinite one
// leaves the field out of the reply.
TEST_F(CommandRouterTest, PingEchoesAFiniteSentAt) {
  struct PingCase {
    const char* sentAt;  // as written on the line; null for none
    // Without a value the "pong" must have no sentAt at all, which differs from an echoed 0.
    std::optional<json> echoed;
  };
  const PingCase cases[] = {
      {"12.5", 12.5},
      {nullptr, 0.0},
      {"\"12.5\"", 0.0},
      {"true", 0.0},
      {"-3", -3.0},
      // Beyond a double's range: read as infinity, which JSON cannot carry back.
      {"1e999", std::nullopt},
      {"-1e999", std::nullopt},
  };
  auto phone = authenticatedPhone();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentAt ? c.sentAt : "(none)");
    json ping = {{"type", "ping"}};
    // A placeholder, because a json value cannot hold text such as 1e999 as a number and write it
    // out unchanged.
    if (c.sentAt) ping["sentAt"] = "@";
    std::string line = command(ping, phone.session, ++phone.sequence).dump();
    // The three characters include the quotes, so 12.5 lands on the line as a bare number, while
    // "\"12.5\"" brings quotes of its own and stays a string.
    if (c.sentAt) line.replace(line.find("\"@\""), 3, c.sentAt);
    const std::size_t mark = phone.connection->sentMessages().size();
    deliver(*phone.connection, line + "\n");
    const auto replies = repliesSince(*phone.connection, mark);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["type"], "pong");
    if (c.echoed) {
      EXPECT_EQ(replies[0]["sentAt"], *c.echoed);
    } else {
      EXPECT_FALSE(replies[0].contains("sentAt")) << replies[0].dump();
    }
  }
}

TEST_F(CommandRouterTest, SetRemoteAccessAnswersTheAppliedState) {
  auto phone = authenticatedPhone();
  const std::size_t mark = phone.connection->sentMessages().size();
  send(phone, {{"type", "setRemoteAccess"}, {"enabled", false}});
  const auto replies = repliesSince(*phone.connection, mark);
  // The route table also lists a "connectionInfo" for this command; repliesSince() leaves that
  // type out.
  ASSERT_EQ(replies.size(), 1u);
  // Compares the whole object, so an additional field would fail as well.
  EXPECT_EQ(replies[0], (json{{"type", "remoteAccessState"}, {"enabled", false}}));
  EXPECT_FALSE(host->published().remoteAccessEnabled);
}

TEST_F(CommandRouterTest, VolumeRepliesEchoAWidgetRequestID) {
  auto phone = authenticatedPhone();
  const std::size_t mark = phone.connection->sentMessages().size();
  send(phone, {{"type", "volumeGet"}, {"widgetRequestID", kUuid}});
  // A malformed ID does not get the command refused: it is answered like the first, just without
  // the echo.
  send(phone, {{"type", "volumeGet"}, {"widgetRequestID", "not-a-uuid"}});
  const auto replies = volumeRepliesSince(*phone.connection, mark);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0]["widgetRequestID"], kUuid);
  EXPECT_EQ(replies[0]["message"], "No audio output is available on the Mac.");
  EXPECT_FALSE(replies[1].contains("widgetRequestID"));
}

}  // namespace
}  // namespace tovrane::test
