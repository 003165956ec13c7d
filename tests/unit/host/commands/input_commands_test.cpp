// The input command family through the host: gate, lease, cursor replies and the branches, on
// the fake injector and virtual time.
#include "host/commands/input_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/commands/notify_preferences.h"
#include "support/input_trace.h"
#include "unit/host/gate_fixture.h"

namespace tovrane::test {
namespace {

using nlohmann::json;
using testing::ElementsAre;
using testing::IsEmpty;
using Lines = std::vector<std::string>;

// Connects two phones, so that tests can look at what they share, such as the pointer, and at what
// each keeps for itself, such as its sequence.
class InputCommandsTest : public GateFixture {
 protected:
  void SetUp() override {
    GateFixture::SetUp();
    // The streamer captures display 1; display 2 lies to its right.
    displays.setDisplays(
        {{1, "Bal", {0, 0, 1920, 1080}, 60, true}, {2, "Jobb", {1920, 0, 1280, 1024}, 60, false}});
    injector.setPointerLocation(PointerPoint{100, 100});
    // Both are connections of the same paired device: preferences sent by the first are stored
    // under device.id, and revoking that device stops the text of the second.
    a = authenticatedPhone("192.168.1.20");
    b = authenticatedPhone("192.168.1.21");
    // Moves both marks past the messages of the sign-in, so the tests start with nothing unread.
    replies(a);
    replies(b);
  }

  // What the phone received since its last look, without "connectionInfo".
  std::vector<json> replies(Phone& phone) {
    // A connection seen for the first time starts at 0, so its reading begins with its very first
    // message.
    std::size_t& mark = marks[phone.connection.get()];
    auto result = repliesSince(*phone.connection, mark);
    // Set to the full count, including messages that repliesSince() left out, so they are not
    // looked at again.
    mark = phone.connection->sentMessages().size();
    return result;
  }
  // Reads through replies(), so it uses the messages up too: a second call sees just what came
  // later.
  std::vector<std::string> replyTypes(Phone& phone) {
    std::vector<std::string> types;
    for (const auto& reply : replies(phone)) types.push_back(reply["type"]);
    return types;
  }
  // Clears the injector after reading, so each check covers the events since the one before.
  Lines takeTrace() {
    Lines trace = inputTrace(injector);
    injector.clearEvents();
    return trace;
  }
  // The line handled on the host queue only: moves pile up until the main queue runs.
  void queue(Phone& phone, const json& message) {
    const std::string line = command(message, phone.session, ++phone.sequence).dump();
    const auto peer = peerOf(*phone.connection);
    ASSERT_NE(peer, nullptr);
    // Leaves the main queue alone; the caller has to run it before the moves take effect.
    hostQueue.runSync([&] { host->handleMessage(line, peer); });
  }
  static json move(double dx, double dy, int sequence) {
    return {{"type", "move"}, {"dx", dx}, {"dy", dy}, {"cursorSequence", sequence}};
  }
  std::vector<std::string> eventTexts() const {
    std::vector<std::string> texts;
    for (const auto& event : host->eventLog().events()) texts.push_back(event.text);
    return texts;
  }
  // Counts exact matches of the whole text, so a reworded event would count as 0.
  std::size_t eventCount(const std::string& text) const {
    const auto texts = eventTexts();
    return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), text));
  }

  Phone a, b;
  // Kept per connection and not per phone variable, since a test may assign a new connection to
  // the same variable.
  std::map<const FakeConnection*, std::size_t> marks;
};

// Three moves waiting together become one of 3+2+0 = 5 across and 0+1+0 = 1 down, answered once.
TEST_F(InputCommandsTest, MovesOfOnePhoneAreCoalescedIntoOneEventAndOneCursorReply) {
  injector.setPointerLocation(PointerPoint{960, 540});
  queue(a, move(3, 0, 7));
  queue(a, move(2, 1, 5));
  queue(a, move(0, 0, 6));
  runUntilIdle();
  EXPECT_THAT(takeTrace(), ElementsAre("moveBy 5,1"));
  const auto sent = replies(a);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["type"], "cursor");
  // The largest of 7, 5 and 6, not the one that came last.
  EXPECT_EQ(sent[0]["cursorSequence"], 7);
  // The pointer went from 960 to 965, and the reply gives it as a share of the display's width.
  EXPECT_DOUBLE_EQ(sent[0]["cursorX"].get<double>(), 965.0 / 1920);
  EXPECT_DOUBLE_EQ(sent[0]["cursorY"].get<double>(), 541.0 / 1080);
  EXPECT_EQ(sent[0]["displayWidth"], 1920.0);
  EXPECT_EQ(sent[0]["displayHeight"], 1080.0);

  // A zero move is taken into the sequence but moves nothing and is not answered; the next
  // reply still carries the phone's largest applied sequence.
  queue(a, move(0, 0, 9));
  runUntilIdle();
  EXPECT_THAT(replies(a), IsEmpty());
  send(a, move(-5, -1, 3));
  EXPECT_THAT(takeTrace(), ElementsAre("moveBy -5,-1"));
  const auto later = replies(a);
  ASSERT_EQ(later.size(), 1u);
  // Neither the 3 just sent nor the 9 of the zero move: a smaller number does not lower the
  // applied sequence, and a move that posts nothing does not raise it.
  EXPECT_EQ(later[0]["cursorSequence"], 7);
  // Back from 965 to 960, which is exactly half of 1920.
  EXPECT_EQ(later[0]["cursorX"], 0.5);
}

// Moves map with the displays as last read: no reading of the desktop per move, and a reported
// change reaches the next move.
TEST_F(InputCommandsTest, MovesMapWithTheDisplaysAsLastReportedWithoutReadingThemPerMove) {
  injector.setPointerLocation(PointerPoint{960, 540});
  send(a, move(1, 0, 1));
  // Taken after the first move, so a reading made for that one is allowed and the next two must
  // add none.
  const int reads = displays.readCount();
  send(a, move(1, 0, 2));
  send(a, move(1, 0, 3));
  EXPECT_EQ(displays.readCount(), reads);
  replies(a);

  displays.setDisplays({{1, "Bal", {0, 0, 2560, 1440}, 60, true}});
  // Tells the host about the change; the moves themselves do not look for one.
  displays.reportChange();
  runUntilIdle();
  // Drops whatever the display change made the host send, so that the move's reply is alone below.
  replies(a);
  takeTrace();
  send(a, move(1, 0, 4));
  EXPECT_THAT(takeTrace(), ElementsAre("moveBy 1,0"));
  const auto sent = replies(a);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["displayWidth"], 2560.0);
  // Three moves had brought the pointer from 960 to 963 and this one adds another, now divided by
  // the new width.
  EXPECT_DOUBLE_EQ(sent[0]["cursorX"].get<double>(), 964.0 / 2560);
}

// The mend: each phone has its own pending delta and sequence, flushed on its own.
TEST_F(InputCommandsTest, TwoPhonesMovingKeepTheirOwnDeltasAndSequences) {
  injector.setPointerLocation(PointerPoint{500, 500});
  queue(a, move(10, 0, 40));
  queue(b, move(0, 20, 3));
  queue(a, move(5, 0, 41));
  runUntilIdle();
  // One event per phone, in the order in which they first moved: 10+5 = 15 across for one and 20
  // down for the other.
  EXPECT_THAT(takeTrace(), ElementsAre("moveBy 15,0", "moveBy 0,20"));
  const auto toA = replies(a);
  const auto toB = replies(b);
  ASSERT_EQ(toA.size(), 1u);
  ASSERT_EQ(toB.size(), 1u);
  EXPECT_EQ(toA[0]["cursorSequence"], 41);
  EXPECT_EQ(toB[0]["cursorSequence"], 3);
  // The sequence is kept with each peer, so the 41 of one phone does not hide the 3 of the other.
  EXPECT_EQ(peerOf(*a.connection)->lastAppliedCursorSequence, 41);
  EXPECT_EQ(peerOf(*b.connection)->lastAppliedCursorSequence, 3);
}

TEST_F(InputCommandsTest, APressHoldsThePointerAgainstTheOtherPhoneUntilIdleForThreeSeconds) {
  // Half of the captured display's 1920 by 1080 gives 960,540; the display to the right does not
  // count in.
  send(a, {{"type", "dragBegin"}, {"x", 0.5}, {"y", 0.5}, {"cursorSequence", 12}});
  EXPECT_THAT(takeTrace(), ElementsAre("move 960,540", "down left"));
  auto sent = replies(a);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["type"], "cursor");
  EXPECT_EQ(sent[0]["cursorSequence"], 12);
  EXPECT_EQ(sent[0]["cursorX"], 0.5);

  // The holder drags; the other phone's input within 3 s of that is dropped without a reply,
  // and its click leaves an event.
  advanceSeconds(2);
  // Sent 2 s after the press, this move starts the three seconds anew and brings the pointer to
  // 1000,540.
  send(a, move(40, 0, 13));
  EXPECT_THAT(takeTrace(), ElementsAre("moveBy 40,0"));
  // Now 3 s after the press but just 1 s after the holder's last move, so the pointer is still
  // taken.
  advanceSeconds(1);
  send(b, move(1, 1, 1));
  send(b, {{"type", "click"}});
  send(b, {{"type", "click"}});
  send(b, {{"type", "clickAt"}, {"x", 0.1}, {"y", 0.1}, {"button", "left"}});
  send(b, {{"type", "dragBegin"}, {"x", 0.1}, {"y", 0.1}});
  send(b, {{"type", "dragHere"}});
  send(b, {{"type", "moveAt"}, {"x", 0.1}, {"y", 0.1}});
  EXPECT_THAT(takeTrace(), IsEmpty());
  EXPECT_THAT(replies(b), IsEmpty());
  // Two clicks and a "clickAt" were dropped, yet the log gets a single entry.
  EXPECT_EQ(eventCount("Click ignored: another phone is dragging"), 1u);

  // Three seconds after the holder's last move, the other phone's move ends the press.
  advanceSeconds(2);
  send(b, move(0, 10, 2));
  // The old press is released where the holder left the pointer, before the new phone's move is
  // posted. In the other order the release would end the drag 10 points further down.
  EXPECT_THAT(takeTrace(), ElementsAre("move 1000,540", "up left", "moveBy 0,10"));
  EXPECT_THAT(replyTypes(b), ElementsAre("cursor"));
}

// Runs the same press through four ways of ending it, each of which must release the button
// exactly once and where it was pressed.
TEST_F(InputCommandsTest, PressesEndOnDragEndScreenStopIdlenessAndDeparture) {
  // Remembered while the phone is still connected, for the check after the loop.
  Uuid departed;
  struct Case {
    const char* name;
    std::function<void()> end;
  } cases[] = {
      {"dragEnd",
       [&] {
         send(a, {{"type", "dragEnd"}});
       }},
      {"screenStop",
       [&] {
         send(a, {{"type", "screenStop"}});
       }},
      // Idle checks every 2 s release a press idle for 30 s.
      {"idle", [&] { advanceSeconds(31); }},
      {"departure",
       [&] {
         departed = peerOf(*a.connection)->inputID;
         a.connection->cancel();
         runUntilIdle();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (a.connection->cancelled()) a = authenticatedPhone("192.168.1.20");
    send(a, {{"type", "dragHere"}});
    EXPECT_THAT(takeTrace(), ElementsAre("move 100,100", "down left"));
    // Just under the 30 s limit, so the empty trace below shows the button is still held and that
    // the release belongs to the step that follows.
    advanceSeconds(29);
    EXPECT_THAT(takeTrace(), IsEmpty());
    c.end();
    EXPECT_THAT(takeTrace(), ElementsAre("move 100,100", "up left"));
  }
  // The departed phone's scroll remainder is dropped with it.
  EXPECT_THAT(injector.forgottenPhones(), ElementsAre(departed));
}

TEST_F(InputCommandsTest, ClicksPostTheirClickStateAsPressPairs) {
  send(a, {{"type", "clickAt"},
           {"x", 0.5},
           {"y", 0.5},
           {"button", "left"},
           {"clickCount", 2},
           {"cursorSequence", 4}});
  // A clickCount of 2 gives two full pairs of down and up after a single move to the spot.
  EXPECT_THAT(takeTrace(),
              ElementsAre("move 960,540", "down left", "up left", "down left", "up left"));
  const auto sent = replies(a);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["type"], "cursor");
  EXPECT_EQ(sent[0]["cursorSequence"], 4);
  EXPECT_EQ(sent[0]["cursorX"], 0.5);
  EXPECT_EQ(sent[0]["cursorY"], 0.5);
  EXPECT_THAT(replyTypes(a), IsEmpty()) << "no inputFocus is sent in this build";

  send(a, {{"type", "clickAt"}, {"x", 1}, {"y", 0}, {"button", "right"}});
  // An x of 1 maps to 1920, the full width, and not to the last pixel at 1919.
  EXPECT_THAT(takeTrace(), ElementsAre("move 1920,0", "down right", "up right"));
  // "click" posts where the pointer is, without moving it.
  send(a, {{"type", "click"}, {"clickCount", 3}, {"button", "left"}});
  EXPECT_THAT(takeTrace(),
              ElementsAre("down left", "up left", "down left", "up left", "down left", "up left"));
  // The one "cursor" belongs to the "clickAt"; the plain click after it is not answered.
  EXPECT_THAT(replyTypes(a), ElementsAre("cursor"));
}

TEST_F(InputCommandsTest, ScrollInvertsTheSignsIntoWheelDeltasOfThePhone) {
  send(a, {{"type", "scroll"}, {"dx", 10}, {"dy", -20.7}});
  const auto wheels = injector.eventsOf(RecordedInput::Kind::wheel);
  ASSERT_EQ(wheels.size(), 1u);
  // From -20.7: the sign is turned and the fraction left out. In the same way 10 across becomes
  // -10.
  EXPECT_EQ(wheels[0].vertical, 20);
  EXPECT_EQ(wheels[0].horizontal, -10);
  // The event names its phone, so that what is kept about scrolling can be told apart by phone.
  EXPECT_EQ(wheels[0].phone, peerOf(*a.connection)->inputID);
  EXPECT_THAT(replies(a), IsEmpty());
}

TEST_F(InputCommandsTest, KeyboardCommandsReachTheInjector) {
  // 45 ASCII characters go as pieces of 20, 20 and 5 UTF-16 units.
  send(a, {{"type", "text"}, {"text", std::string(45, 'x')}});
  EXPECT_THAT(takeTrace(), ElementsAre("text 20", "text 20", "text 5"));
  // 19 letters and an emoji: the surrogate pair moves whole into the second piece.
  send(a, {{"type", "text"}, {"text", std::string(19, 'x') + "\xF0\x9F\x98\x80"}});
  // The text has 21 UTF-16 units, and a cut after 20 would split the emoji's pair. The first piece
  // therefore stops at 19.
  EXPECT_THAT(takeTrace(), ElementsAre("text 19", "text 2"));

  send(a, {{"type", "combo"}, {"key", "t"}, {"mods", {"cmd", "shift"}}});
  // The phone's "cmd" reaches the desktop as ctrl, and shift stays as it is.
  EXPECT_THAT(takeTrace(), ElementsAre("keydown+ctrl+shift 20", "keyup+ctrl+shift 20"));
  send(a, {{"type", "key"}, {"key", "selectAll"}});
  // A named key may stand for a combination: "selectAll" is pressed with ctrl although no modifier
  // was sent.
  EXPECT_THAT(takeTrace(), ElementsAre("keydown+ctrl 30", "keyup 30"));
  EXPECT_THAT(replies(a), IsEmpty());
}

// Typing is paced by the receiving application and may outlast the phone's connection.
TEST_F(InputCommandsTest, ATextOutlivesItsPhoneButNotItsDeviceOrRemoteAccess) {
  // Joins the recorded pieces and clears them, so each call returns what was typed since the last
  // one.
  const auto typedText = [&] {
    std::u16string typed;
    for (const RecordedInput& event : injector.eventsOf(RecordedInput::Kind::text)) {
      typed += event.text;
    }
    injector.clearEvents();
    return typed;
  };
  // Slows typing down so that 200 characters are still under way when the phone leaves or access
  // ends.
  injector.limitTyping(8, std::chrono::milliseconds(10));
  const std::string text(200, 'x');

  send(a, {{"type", "text"}, {"text", text}});
  send(a, {{"type", "text"}, {"text", "then the next"}});
  // The phone's side of the stream ends here, with the first text unfinished and the second
  // waiting behind it.
  a.connection->deliver("", /*isComplete=*/true);
  advanceSeconds(1);
  // Both texts must arrive whole and in order although nobody is connected to receive an answer.
  EXPECT_EQ(typedText(), std::u16string(200, u'x') + u"then the next")
      << "the phone's disconnect cut its text short";

  // The two events that do stop a running text, in contrast to a mere disconnect.
  const struct {
    const char* name;
    std::function<void()> stop;
  } stops[] = {
      {"remote access goes off", [&] { host->setRemoteAccessEnabled(false); }},
      {"the device is revoked", [&] { host->revokeDevice(device.id); }},
  };
  for (const auto& c : stops) {
    SCOPED_TRACE(c.name);
    // The first round leaves remote access switched off, so every round has to switch it on again.
    host->setRemoteAccessEnabled(true);
    runUntilIdle();
    typedText();
    // Sent by the second phone, because the first one's connection ended above.
    send(b, {{"type", "text"}, {"text", text}});
    advanceSeconds(0.05);
    c.stop();
    runUntilIdle();
    // What got through before the stop. It must lie between 0 and 200, which shows that typing had
    // begun and was cut short.
    const std::size_t typed = typedText().size();
    EXPECT_GT(typed, 0u);
    advanceSeconds(1);
    // A full second more would have been enough for the rest, so nothing is left waiting.
    EXPECT_EQ(typedText(), u"");
    EXPECT_LT(typed, text.size());
  }
}

TEST_F(InputCommandsTest, SystemShortcutsMapToTheDesktopsNearestEquivalents) {
  // Each row says which of three fakes reacts: the keys of the injector, the window manager or the
  // lock. The other columns stay empty or 0, so a shortcut that does more than expected fails.
  const struct {
    const char* name;
    Lines keys;
    std::vector<std::string> windowManager;
    int locks;
  } cases[] = {
      {"showDesktop", {}, {"showDesktop"}, 0},
      {"spaceLeft", {}, {"desktop -1"}, 0},
      {"spaceRight", {}, {"desktop +1"}, 0},
      {"closeWindow", {}, {"close"}, 0},
      {"minimizeWindow", {}, {"minimize"}, 0},
      {"appSwitcher", {"keydown+alt 15", "keyup+alt 15"}, {}, 0},
      {"lock", {}, {}, 1},
      {"spotlight", {"keydown 125", "keyup 125"}, {}, 0},
      {"missionControl", {"keydown 125", "keyup 125"}, {}, 0},
      {"appExpose", {"keydown 125", "keyup 125"}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fakes keep their records across the rows, so each row looks at what was added.
    const std::size_t requests = windowManager.requests().size();
    const int locks = power.lockCount();
    send(a, {{"type", "shortcut"}, {"name", c.name}});
    EXPECT_EQ(takeTrace(), c.keys);
    EXPECT_EQ(std::vector<std::string>(
                  windowManager.requests().begin() + static_cast<std::ptrdiff_t>(requests),
                  windowManager.requests().end()),
              c.windowManager);
    EXPECT_EQ(power.lockCount() - locks, c.locks);
    EXPECT_THAT(replies(a), IsEmpty());
  }
}

// Takes the permission away and checks that a refused command leaves no trace: no input, no screen
// lock and no stored preference.
TEST_F(InputCommandsTest, WithoutInputPermissionEveryCommandButSleepIsRefused) {
  desktop.setAccessibilityTrusted(false);
  const json commands[] = {
      {{"type", "dragBegin"}, {"x", 0.5}, {"y", 0.5}},
      {{"type", "click"}},
      {{"type", "clickAt"}, {"x", 0.5}, {"y", 0.5}, {"button", "left"}},
      {{"type", "moveAt"}, {"x", 0.5}, {"y", 0.5}},
      {{"type", "dragHere"}},
      {{"type", "scroll"}, {"dx", 0}, {"dy", 30}},
      {{"type", "text"}, {"text", "a"}},
      {{"type", "key"}, {"key", "return"}},
      {{"type", "combo"}, {"key", "a"}},
      {{"type", "shortcut"}, {"name", "lock"}},
      {{"type", "notifyPrefs"}, {"sources", {"codex"}}},
      {{"type", "brightnessStep"}, {"delta", 1}},
      {{"type", "appList"}},
      {{"type", "launchApp"}, {"bundleID", "org.mozilla.firefox"}},
      {{"type", "rest"}},
      {{"type", "windowLayout"}, {"layout", "windowLeft"}},
      {{"type", "showDock"}},
  };
  for (const json& message : commands) {
    SCOPED_TRACE(message.dump());
    send(a, message);
    const auto sent = replies(a);
    // The error comes first, followed by the permission state that lets the phone see what is
    // missing.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["type"], "error");
    EXPECT_EQ(sent[0]["message"], "Engedélyezd a Kisegítő lehetőségeket a Macen");
    EXPECT_EQ(sent[0]["messageCode"], "input.permission");
    EXPECT_EQ(sent[1]["type"], "hostPermissions");
    EXPECT_EQ(sent[1]["accessibility"], false);
  }
  EXPECT_THAT(takeTrace(), IsEmpty());
  EXPECT_EQ(power.lockCount(), 0);
  // The list contains a "notifyPrefs" with a valid source, which must not have been taken over.
  EXPECT_TRUE(peerOf(*a.connection)->notifySources.empty());
  // One event per 10 s, however many commands were refused.
  EXPECT_EQ(eventCount(std::string(InputCommands::kInputRefused)), 1u);
  advanceSeconds(10);
  send(a, {{"type", "click"}});
  // The second entry appears because 10 s have passed since the first, not because the command is
  // a different one.
  EXPECT_EQ(eventCount(std::string(InputCommands::kInputRefused)), 2u);

  // "sleep" passes the gate.
  replies(a);
  send(a, {{"type", "sleep"}});
  EXPECT_THAT(replyTypes(a), ElementsAre("sleeping"));

  // A move flush answers once with the error alone, and posts nothing.
  queue(a, move(5, 5, 1));
  queue(a, move(5, 5, 2));
  runUntilIdle();
  const auto sent = replies(a);
  // Two waiting moves give one error, and the "hostPermissions" that follows other refused
  // commands is not sent here.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["messageCode"], "input.permission");
  EXPECT_THAT(takeTrace(), IsEmpty());

  // The permission is read again after 2 s, and input flows; a wall clock set back an hour
  // does not hold the re-check off.
  desktop.setAccessibilityTrusted(true);
  stepWall(-std::chrono::hours(1));
  advanceSeconds(2);
  send(a, {{"type", "key"}, {"key", "return"}});
  EXPECT_THAT(takeTrace(), ElementsAre("keydown 28", "keyup 28"));
}

TEST_F(InputCommandsTest, NotifyPrefsKeepsKnownSourcesAndStoresThemForTheDevice) {
  // Another device's entry is there beforehand, to show that storing this one leaves it as it is.
  settings.setValue(NotifyPreferences::kDevicesKey,
                    json{{"OTHER", {{"sources", {"system"}}, {"cloud", false}}}});
  send(a, {{"type", "notifyPrefs"},
           {"sources", {"codex", "claude", "codex"}},
           {"important", 1},
           {"cloud", true}});
  // The repeated "codex" is dropped and the names come back sorted, so the order in which the
  // phone sent them is lost.
  EXPECT_THAT(replies(a),
              ElementsAre(json{{"type", "notifyPrefs"}, {"sources", {"claude", "codex"}}}));
  const auto peer = peerOf(*a.connection);
  EXPECT_EQ(peer->notifySources, (std::set<std::string>{"claude", "codex"}));
  // The phone sent the number 1 and not true, and it counts as switched on.
  EXPECT_TRUE(peer->notifyImportantOnly);
  EXPECT_EQ(settings.value(NotifyPreferences::kDevicesKey),
            (json{{"OTHER", {{"sources", {"system"}}, {"cloud", false}}},
                  {device.id,
                   {{"sources", {"claude", "codex"}}, {"cloud", true}, {"importantOnly", true}}}}));

  // A stored dictionary with a value that is not a dictionary counts as empty.
  settings.setValue(NotifyPreferences::kDevicesKey, json{{"OTHER", 3}});
  send(a, {{"type", "notifyPrefs"}, {"sources", json::array()}});
  // The bad entry takes the whole stored dictionary with it, so "OTHER" is gone and not carried
  // along. Fields the phone left out are stored as false.
  EXPECT_EQ(settings.value(NotifyPreferences::kDevicesKey),
            (json{{device.id,
                   {{"sources", json::array()}, {"cloud", false}, {"importantOnly", false}}}}));
  // It was true after the first command: each one replaces the earlier preferences instead of
  // adding to them.
  EXPECT_FALSE(peerOf(*a.connection)->notifyImportantOnly);
}

}  // namespace
}  // namespace tovrane::test
